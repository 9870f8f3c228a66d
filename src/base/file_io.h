// Reading and writing whole files, and the folders of the program's own data.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace vyx {

// Who may read a file the program writes.
enum class FileAccess {
  // 0666 less the umask, as any program saves a file where the user chose.
  usual,
  // 0600, also when the file was there before with a wider mode: the program's own data. Only a
  // regular file is read or written (see open_regular_file).
  owner_only,
};

// Why open_regular_file failed: the OS error, and whether something other than a regular file
// is in the way (a FIFO, a link: the OS error is then 0 when the open itself worked).
struct OpenFailure {
  int error = 0;
  bool not_regular = false;
  // The OS error's text, or "not a regular file".
  std::string text() const;
};

// Opens the regular file at the path with open(2)'s flags (O_CLOEXEC added) without following a
// final symbolic link and without waiting: a FIFO, a device, a socket, a folder or a link in its
// place is never opened for good.
Result<UniqueFd, OpenFailure> open_regular_file(const std::filesystem::path& path, int flags,
                                                mode_t mode = 0);

// How far a write of a whole buffer got: every byte, or `written` of them and the OS error.
struct WriteOutcome {
  std::size_t written = 0;
  int error = 0;
};
WriteOutcome write_all(int fd, std::string_view bytes);

// Creates or truncates the file and writes all bytes; with `sync` the bytes are on disk before
// the call returns. Fails with the OS error's text, e.g. "Is a directory (os error 21)".
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool sync,
                        FileAccess access = FileAccess::usual);

// The whole content of the regular file at the path (see open_regular_file); with
// FileAccess::owner_only the group and other bits are taken off it first. Fails with the
// error's text.
Result<std::string> read_regular_file(const std::filesystem::path& path,
                                      FileAccess access = FileAccess::usual);

// Renames `from` onto `to` in the same folder, then flushes the folder so that the new name
// survives a power cut. Fails with the OS error's text; `from` then stays.
Status rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// Takes the group and other bits off an open file that has any. Fails with the OS error's text.
Status restrict_to_owner(int fd);

// The same for the regular file at the path, when there is one: a missing file, a symbolic
// link (not followed) or anything but a regular file is left alone.
Status restrict_file_to_owner(const std::filesystem::path& path);

// Creates the folder, and any missing ancestors, with mode 0700; an existing folder that others
// may read or enter is narrowed to its owner. Fails with the OS error's text.
Status create_private_dirs(const std::filesystem::path& dir);

}  // namespace vyx
