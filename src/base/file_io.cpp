#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "base/unique_fd.h"

namespace vyx {

namespace {

constexpr mode_t kGroupAndOthers = 077;

// 0 or the errno of the first mkdir that failed.
int make_dirs(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  const int err = errno;
  const auto parent = dir.parent_path();
  if (err != ENOENT || parent.empty() || parent == dir) return err;
  if (const int up = make_dirs(parent); up != 0) return up;
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool sync,
                        FileAccess access) {
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Err(os_error_text(errno));
  auto fail = [fd](int err) -> Status {
    ::close(fd);
    return Err(os_error_text(err));
  };
  // The mode given to open applies only to a new file.
  if (access == FileAccess::owner_only) {
    if (auto narrowed = restrict_to_owner(fd); !narrowed) {
      ::close(fd);
      return narrowed;
    }
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (sync && ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) return Err(os_error_text(errno));
  return {};
}

Status restrict_to_owner(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(os_error_text(errno));
  if ((st.st_mode & kGroupAndOthers) == 0) return {};
  if (::fchmod(fd, st.st_mode & 07777 & ~kGroupAndOthers) != 0) return Err(os_error_text(errno));
  return {};
}

Status restrict_file_to_owner(const std::filesystem::path& path) {
  // Non-blocking: a FIFO in its place must not hold up the caller.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT || errno == ELOOP) return {};
    return Err(os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return {};
  return restrict_to_owner(fd.get());
}

Status create_private_dirs(const std::filesystem::path& dir) {
  if (const int err = make_dirs(dir); err != 0) return Err(os_error_text(err));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return Err(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return Err(os_error_text(ENOTDIR));
  if ((st.st_mode & kGroupAndOthers) == 0) return {};
  if (::chmod(dir.c_str(), st.st_mode & 07777 & ~kGroupAndOthers) != 0) {
    return Err(os_error_text(errno));
  }
  return {};
}

}  // namespace vyx
