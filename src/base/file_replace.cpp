#include "base/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "base/os_error.h"
#include "base/unique_fd.h"

namespace vyx {

namespace {

// As many as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// The path with its final symbolic links followed (the folders on the way stay as they are),
// or the errno of the lookup that failed. A missing file is no failure: it is the one to create.
Result<std::filesystem::path, int> follow_final_links(std::filesystem::path path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return Err(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    const auto next = std::filesystem::read_symlink(path, ec);
    if (ec) return Err(ec.value());
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return Err(ELOOP);
}

// A new file with a name nobody uses in the folder, created with the mode (less the umask).
Result<std::pair<UniqueFd, std::filesystem::path>, int> create_unique(
    const std::filesystem::path& folder, mode_t mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      return Err(errno);
    }
    char name[40];
    std::snprintf(name, sizeof name, ".vyx-export-%016llx",
                  static_cast<unsigned long long>(random));
    auto path = folder / name;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) return std::pair{std::move(fd), std::move(path)};
    if (errno != EEXIST) return Err(errno);
  }
  return Err(EEXIST);
}

}  // namespace

Status replace_file(const std::filesystem::path& target, std::string_view bytes) {
  auto followed = follow_final_links(target);
  if (!followed) return Err(os_error_text(followed.error()));
  const std::filesystem::path path = std::move(followed).value();

  std::optional<mode_t> kept_mode;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return write_whole_file(path, bytes, false);
    // A file we may not write (read-only, immutable) is refused, not replaced.
    const UniqueFd existing(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!existing) return Err(os_error_text(errno));
    if (::fstat(existing.get(), &st) != 0) return Err(os_error_text(errno));
    kept_mode = st.st_mode & 07777;
  }

  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  auto created = create_unique(folder, kept_mode ? 0600 : 0666);
  if (!created) {
    // A file the user may write in a folder they may not: writing into it is the one way left.
    const int err = created.error();
    if (kept_mode && (err == EACCES || err == EPERM)) return write_whole_file(path, bytes, false);
    return Err(os_error_text(err));
  }
  auto [fd, temporary] = std::move(created).value();
  auto fail = [&temporary](int err) -> Status {
    ::unlink(temporary.c_str());
    return Err(os_error_text(err));
  };

  if (const auto outcome = write_all(fd.get(), bytes); outcome.error != 0) {
    return fail(outcome.error);
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (kept_mode && ::fchmod(fd.get(), *kept_mode) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  if (auto moved = rename_durably(temporary, path); !moved) {
    ::unlink(temporary.c_str());
    return moved;
  }
  return {};
}

}  // namespace vyx
