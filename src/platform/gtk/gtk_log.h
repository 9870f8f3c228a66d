// The log target of the desktop platform's own messages.
#pragma once

#include <string_view>

namespace vyx::platform::gtk {

inline constexpr std::string_view kLogTarget = "vyx_wallet_desktop_lib::platform";

}  // namespace vyx::platform::gtk
