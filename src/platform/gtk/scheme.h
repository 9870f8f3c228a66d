// The "app" scheme: every page and asset of the web views, answered from the embedded store.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace vyx::platform::gtk {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for "app://localhost" followed by nothing or by a path, query or fragment.
bool is_app_uri(std::string_view uri) noexcept;

// The address of a page given as a path and query under the origin ("index.html?win=tray").
std::string app_uri(std::string_view page);

// Answers "app" requests of every web view of the context; HTML answers carry the policy.
void register_app_scheme(WebKitWebContext* context, std::string content_security_policy);

}  // namespace vyx::platform::gtk
