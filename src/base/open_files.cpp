#include "base/open_files.h"

#include <sys/resource.h>

#include <cerrno>
#include <fstream>

#include "base/os_error.h"

namespace vyx {

namespace {

// fs.nr_open: no process may have more descriptors, whatever its limits say.
rlim_t kernel_ceiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long n = 0;
  if (in >> n && n > 0) return static_cast<rlim_t>(n);
  return 1024 * 1024;  // the kernel's default
}

}  // namespace

Result<std::uint64_t> raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return Err(os_error_text(errno));
  const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kernel_ceiling() : limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return Err(os_error_text(errno));
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace vyx
