#include "update/package_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/file_io.h"

namespace vyx::update {

namespace {

// Kernels since 6.3 can make memfds non-executable by default unless asked for this; older
// ones refuse the flag.
constexpr unsigned kMfdExec = 0x0010U;

std::string errno_text(std::string_view what, int err = errno) {
  return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

Result<PackageFile> PackageFile::create(const std::filesystem::path& fallback_dir,
                                        MemfdCreate memfd) {
  constexpr unsigned kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  int fd = memfd("vyx-update-package", kFlags | kMfdExec);
  if (fd < 0 && errno == EINVAL) fd = memfd("vyx-update-package", kFlags);
  if (fd >= 0) return PackageFile(UniqueFd(fd), std::nullopt);
  // vm.memfd_noexec=2 refuses an executable memfd with EACCES.
  if (errno != EACCES) return Err(errno_text("cannot create the package file"));

  if (auto made = create_private_dirs(fallback_dir); !made) {
    return Err("cannot create the package file: " + made.error());
  }
  // Before the file exists: nobody may hold a way into it from its first moment.
  auto hidden = UndumpableHold::take();
  if (!hidden) return Err("cannot create the package file: " + hidden.error());
  fd = ::open(fallback_dir.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return Err(errno_text("cannot create the package file"));
  return PackageFile(UniqueFd(fd), std::move(hidden).value());
}

Status PackageFile::seal() {
  if (in_memory_) {
    // Fails while anyone holds a writable shared mapping of it.
    if (::fcntl(fd(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
      return Err(errno_text("cannot seal the package"));
    }
    return {};
  }
  if (::fchmod(fd(), 0400) != 0) return Err(errno_text("cannot seal the package"));
  const std::string self = "/proc/self/fd/" + std::to_string(fd());
  UniqueFd read_only(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (!read_only) return Err(errno_text("cannot seal the package"));
  fd_ = std::move(read_only);  // closes the writable one
  return {};
}

Status PackageFile::mark_executable() {
  if (::fchmod(fd(), in_memory_ ? 0700 : 0500) != 0) {
    return Err(errno_text("cannot mark the package"));
  }
  return {};
}

}  // namespace vyx::update
