// Writing whole files, and the folders of the program's own data.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vyx {

// Who may read a file the program writes.
enum class FileAccess {
  // 0666 less the umask, as any program saves a file where the user chose.
  usual,
  // 0600, also when the file was there before with a wider mode: the program's own data.
  owner_only,
};

// Creates or truncates the file and writes all bytes; with `sync` the bytes are on disk before
// the call returns. Fails with the OS error's text, e.g. "Is a directory (os error 21)".
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool sync,
                        FileAccess access = FileAccess::usual);

// Takes the group and other bits off an open file that has any. Fails with the OS error's text.
Status restrict_to_owner(int fd);

// The same for the regular file at the path, when there is one: a missing file, a symbolic
// link (not followed) or anything but a regular file is left alone.
Status restrict_file_to_owner(const std::filesystem::path& path);

// Creates the folder, and any missing ancestors, with mode 0700; an existing folder that others
// may read or enter is narrowed to its owner. Fails with the OS error's text.
Status create_private_dirs(const std::filesystem::path& dir);

}  // namespace vyx
