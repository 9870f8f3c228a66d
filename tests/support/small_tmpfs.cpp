/*
 * Mounts a size-limited tmpfs on a temporary folder, records why when mounting fails, and can fill
 * the mount with one file and delete that file again.
 */
#include "support/small_tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/unique_fd.h"

namespace vyx::testing {

namespace {

constexpr const char* kFiller = ".filler";

}  // namespace

SmallTmpfs::SmallTmpfs(std::size_t bytes, bool read_only) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  // On failure mounted_ stays false, so the destructor leaves the folder alone.
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) !=
      0) {
    skip_reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallTmpfs::fill() {
  UniqueFd fd(::open((dir_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!fd) throw std::runtime_error("cannot create the filler");
  const std::string block(4096, 'f');
  // Whole pages first, then what is left of the last one.
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (::write(fd.get(), block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
}

void SmallTmpfs::free_space() {
  ::unlink((dir_ / kFiller).c_str());
}

}  // namespace vyx::testing
