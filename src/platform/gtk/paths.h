// The per-user folders of the program on Linux.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vyx::platform::gtk {

// $XDG_DATA_HOME (when set and absolute, else $HOME/.local/share) joined with the identifier.
// Both arguments are the raw environment values, null when unset.
Result<std::filesystem::path> data_dir_from(std::string_view identifier, const char* xdg_data_home,
                                            const char* home);
Result<std::filesystem::path> data_dir(std::string_view identifier);

// The data folder + "logs".
Result<std::filesystem::path> log_dir(std::string_view identifier);

// Where the single-instance lock and socket live: $XDG_RUNTIME_DIR (when set and absolute),
// else a folder of this user's own under the temp folder, created with mode 0700.
Result<std::filesystem::path> runtime_dir();

}  // namespace vyx::platform::gtk
