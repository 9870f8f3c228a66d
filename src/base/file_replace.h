// Saving a file whole at a place the user chose, so that a failure never costs the file that
// was there.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vyx {

// Writes the bytes into a new file in the target's folder and moves it onto the target only
// once every byte is written and on disk, then flushes the folder. On failure the new file is
// removed: a file that was there stays as it was, and nothing new is left. A symbolic link is
// followed: what it points to is replaced. A replaced file keeps its mode; a new one gets 0666
// less the umask. A file that may not be written (read-only, immutable) is refused as a write
// to it would be; a target that is not a regular file (a device, say), or a writable file in a
// folder the user may not create files in, is written into directly.
// Fails with the OS error's text, e.g. "No space left on device (os error 28)".
Status replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vyx
