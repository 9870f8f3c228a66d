// Guards that let a command run only when invoked from certain windows.
#pragma once

#include <initializer_list>
#include <string_view>

#include "app/api_error.h"
#include "base/result.h"

namespace vyx {

inline constexpr std::string_view kTrayWindowLabel = "tray";
inline constexpr std::string_view kCompactWindowLabel = "receive-compact";

// Passes for the window "main" only; otherwise logs a warning and answers "forbidden window".
Result<void, ApiError> require_main(std::string_view caller_label);
// Passes for one of the listed windows; otherwise logs a warning and answers "forbidden window".
Result<void, ApiError> require_window(std::string_view caller_label,
                                      std::initializer_list<std::string_view> allowed);

}  // namespace vyx
