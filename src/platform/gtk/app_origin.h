// The origin every page is served from, and the addresses under it.
#pragma once

#include <string>
#include <string_view>

namespace vyx::platform::gtk {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for "app://localhost" followed by nothing or by a path, query or fragment.
bool is_app_uri(std::string_view uri) noexcept;

// The address of a page given as a path and query under the origin ("index.html?win=tray").
std::string app_uri(std::string_view page);

}  // namespace vyx::platform::gtk
