#include "update/package_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vyx::update {

namespace {

// Kernels since 6.3 can make memfds non-executable by default unless asked for this; older
// ones refuse the flag.
constexpr unsigned kMfdExec = 0x0010U;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

Result<PackageFile> PackageFile::create() {
  constexpr unsigned kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  int fd = ::memfd_create("vyx-update-package", kFlags | kMfdExec);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("vyx-update-package", kFlags);
  if (fd < 0) return Err(errno_text("cannot create the package file"));
  return PackageFile(UniqueFd(fd));
}

Status PackageFile::seal() {
  // Fails while anyone holds a writable shared mapping of it.
  if (::fcntl(fd(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    return Err(errno_text("cannot seal the package"));
  }
  return {};
}

Status PackageFile::mark_executable() {
  if (::fchmod(fd(), 0700) != 0) return Err(errno_text("cannot mark the package"));
  return {};
}

}  // namespace vyx::update
