// Writing whole files.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vyx {

// Creates or truncates the file and writes all bytes; with `sync` the bytes are on disk before
// the call returns. Fails with the OS error's text, e.g. "Is a directory (os error 21)".
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool sync);

}  // namespace vyx
