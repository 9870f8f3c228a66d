/*
 * Wraps POSIX calls for whole-file reads and writes and for folders private to their owner.
 * open_regular_file underlies the owner-only paths and refuses links and non-regular files.
 * restrict_to_owner narrows modes after opening, because open's mode only affects new files.
 * Writes go through write_all, which retries after EINTR and partial writes. Failures become
 * Status values carrying the text of the errno.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"

namespace vyx {

namespace {

// These are the group and other permission bits. They are cleared together with the 07777 mask,
// which keeps the owner, setuid, setgid and sticky bits.
constexpr mode_t kGroupAndOthers = 077;

// 0 or the errno of the first mkdir that failed.
int make_dirs(const std::filesystem::path& dir) {
  // Tries the folder first and climbs to the parent only on ENOENT. For a/b/c with only a present,
  // mkdir of c fails, the recursion creates b, then c is tried again. EEXIST counts as success
  // even for a non-folder, which create_private_dirs checks afterwards with stat.
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  const int err = errno;
  const auto parent = dir.parent_path();
  if (err != ENOENT || parent.empty() || parent == dir) return err;
  if (const int up = make_dirs(parent); up != 0) return up;
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

Status os_failure(int err) {
  return Err(os_error_text(err));
}

}  // namespace

Result<UniqueFd, OpenFailure> open_regular_file(const std::filesystem::path& path, int flags,
                                                mode_t mode) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from blocking. O_NOFOLLOW refuses a final
  // symbolic link.
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  struct stat st {};
  if (!fd) {
    // A link (ELOOP), a FIFO without a reader or a socket (ENXIO), a folder opened for writing
    // (EISDIR): the type tells them from a file that cannot be opened.
    const int err = errno;
    const bool odd = ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    return Err(OpenFailure{err, odd});
  }
  // The type is checked again on the open descriptor, so what was actually opened decides. Error 0
  // marks the non-regular case, so that text() reports "not a regular file".
  if (::fstat(fd.get(), &st) != 0) return Err(OpenFailure{errno, false});
  if (!S_ISREG(st.st_mode)) return Err(OpenFailure{0, true});
  return fd;
}

std::string OpenFailure::text() const {
  return error != 0 ? os_error_text(error) : std::string("not a regular file");
}

WriteOutcome write_all(int fd, std::string_view bytes) {
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + outcome.written, bytes.size() - outcome.written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outcome.error = n < 0 ? errno : ENOSPC;  // nothing taken: no room for it
      break;
    }
    outcome.written += static_cast<std::size_t>(n);
  }
  return outcome;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool sync,
                        FileAccess access) {
  UniqueFd fd;
  if (access == FileAccess::owner_only) {
    auto opened = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!opened) return Err(opened.error().text());
    fd = std::move(opened).value();
    // The mode given to open applies only to a new file.
    if (auto narrowed = restrict_to_owner(fd.get()); !narrowed) return narrowed;
  } else {
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return os_failure(errno);
  }
  if (const auto outcome = write_all(fd.get(), bytes); outcome.error != 0) {
    return os_failure(outcome.error);
  }
  // close is checked as well, because a deferred write error can surface there. release hands the
  // descriptor over so UniqueFd does not close it a second time.
  if (sync && ::fsync(fd.get()) != 0) return os_failure(errno);
  if (::close(fd.release()) != 0) return os_failure(errno);
  return {};
}

Result<std::string> read_regular_file(const std::filesystem::path& path, FileAccess access) {
  auto opened = open_regular_file(path, O_RDONLY);
  if (!opened) return Err(opened.error().text());
  const int fd = opened->get();
  if (access == FileAccess::owner_only) (void)restrict_to_owner(fd);  // reading goes on
  std::string text;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(os_error_text(errno));
    // End of file returns the text gathered from 64 KiB reads. An empty file gives an empty
    // string.
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

Status rename_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_failure(errno);
  const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  // A folder we may rename in but not read, or a file system without folder flushes, keeps
  // the rename as the system schedules it.
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir && ::fsync(dir.get()) != 0 && errno != EINVAL) return os_failure(errno);
  return {};
}

Status restrict_to_owner(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_failure(errno);
  if ((st.st_mode & kGroupAndOthers) == 0) return {};
  if (::fchmod(fd, st.st_mode & 07777 & ~kGroupAndOthers) != 0) return os_failure(errno);
  return {};
}

Status restrict_file_to_owner(const std::filesystem::path& path) {
  auto opened = open_regular_file(path, O_RDONLY);
  if (!opened) {
    if (opened.error().error == ENOENT || opened.error().not_regular) return {};
    return Err(opened.error().text());
  }
  return restrict_to_owner(opened->get());
}

Status create_private_dirs(const std::filesystem::path& dir) {
  if (const int err = make_dirs(dir); err != 0) return os_failure(err);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return os_failure(errno);
  if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
  // A folder that is already private returns without chmod. For example, mode 0755 becomes 0700.
  if ((st.st_mode & kGroupAndOthers) == 0) return {};
  if (::chmod(dir.c_str(), st.st_mode & 07777 & ~kGroupAndOthers) != 0) return os_failure(errno);
  return {};
}

}  // namespace vyx
