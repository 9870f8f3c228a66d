#include "update/package_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <linux/magic.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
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

std::string hex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", value);
  return text;
}

// The fallback's folder, opened without following a final link, on a file system that the
// kernel holds itself.
Result<UniqueFd> open_fallback_dir(const std::filesystem::path& dir, FsStat fs_stat) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return Err("cannot create the package file: the data folder " + dir.string() +
                 " is a symbolic link");
    }
    return Err(errno_text("cannot create the package file", err));
  }
  struct statfs fs {};
  if (fs_stat(fd.get(), &fs) != 0) return Err(errno_text("cannot create the package file"));
  if (!is_local_file_system(fs.f_type)) {
    return Err("cannot create the package file: the data folder " + dir.string() +
               " is on a file system that the kernel does not hold itself (type " +
               hex(static_cast<std::uint32_t>(fs.f_type)) + ")");
  }
  return fd;
}

}  // namespace

bool is_local_file_system(decltype(statfs::f_type) type) {
  // Magic numbers are 32 bits; f_type is a signed word.
  switch (static_cast<std::uint32_t>(type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0xca451a4eU:  // bcachefs
    case 0x3153464aU:  // JFS
    case REISERFS_SUPER_MAGIC:
    case 0x2fc12fc1U:  // ZFS
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

Result<PackageFile> PackageFile::create(const std::filesystem::path& fallback_dir,
                                        MemfdCreate memfd, FsStat fs_stat) {
  constexpr unsigned kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  int fd = memfd("vyx-update-package", kFlags | kMfdExec);
  if (fd < 0 && errno == EINVAL) fd = memfd("vyx-update-package", kFlags);
  if (fd >= 0) return PackageFile(UniqueFd(fd), std::nullopt);
  // vm.memfd_noexec=2 refuses an executable memfd with EACCES.
  if (errno != EACCES) return Err(errno_text("cannot create the package file"));

  if (auto made = create_private_dirs(fallback_dir); !made) {
    return Err("cannot create the package file: " + made.error());
  }
  auto dir = open_fallback_dir(fallback_dir, fs_stat);
  if (!dir) return Err(std::move(dir).error());
  // Before the file exists: nobody may hold a way into it from its first moment.
  auto hidden = UndumpableHold::take();
  if (!hidden) return Err("cannot create the package file: " + hidden.error());
  // In the folder checked above, whatever is mounted on its path by now.
  fd = ::openat(dir->get(), ".", O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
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
