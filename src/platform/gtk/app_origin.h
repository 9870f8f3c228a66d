// The origin every page is served from, and the addresses under it.
#pragma once

#include <string>
#include <string_view>

namespace vyx::platform::gtk {

inline constexpr std::string_view kAppScheme = "app";

// An app document: "app://localhost/" and then anything. The one form the bridge script is
// injected into (kAppDocumentPattern), pages may navigate to, the scheme serves and commands are
// taken from. The origin with no path at all ("app://localhost", "app://localhost?x",
// "app://localhost#x") is none: WebKit keeps that path empty, and user-script patterns need one.
inline constexpr std::string_view kAppDocumentPrefix = "app://localhost/";
inline constexpr const char* kAppDocumentPattern = "app://localhost/*";

bool is_app_uri(std::string_view uri) noexcept;

// The address of a page given as a path and query under the origin ("index.html?win=tray").
std::string app_uri(std::string_view page);

}  // namespace vyx::platform::gtk
