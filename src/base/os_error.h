// The text of an OS error number, as the log lines and refusals show it.
#pragma once

#include <string>

namespace vyx {

// "No such file or directory (os error 2)"
std::string os_error_text(int errno_value);

}  // namespace vyx
