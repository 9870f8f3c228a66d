// The application configuration: one constant record built once at start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_util.h"
#include "config_settings.h"
#include "platform/platform.h"

namespace vyx {

inline constexpr std::string_view kProductName = "VYX Wallet";
inline constexpr std::string_view kVersion = VYX_SETTING_VERSION;
inline constexpr std::string_view kIdentifier = "com.vyx.wallet.desktop";
inline constexpr std::string_view kBuildFlavour = "qa";
inline constexpr std::string_view kPlatformName = "windows";
inline constexpr std::string_view kUserAgent = "VYXWallet-Desktop (Windows NT 10.0)";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kDeepLinkScheme = "vyxwallet";

// The content policy of every page, applied exactly as written.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self'; connect-src ipc: http://ipc.localhost; "
    "media-src 'self' blob:; worker-src 'self' blob:; frame-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text() const;
  auto operator<=>(const SemVer&) const = default;
};

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string description;
  std::string name;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // tried in this order
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string install_mode;            // "passive"
  // A PEM file of extra trusted roots beside the system's, for tests; empty in production.
  std::string extra_ca_file;
};

struct AppConfig {
  std::string product_name;
  SemVer version;
  std::string identifier;
  PackageInfo package;
  std::vector<platform::WindowSpec> windows;  // created at start-up: only "main"
  std::string content_security_policy;
  std::vector<std::string> deep_link_schemes;
  UpdaterSettings updater;
  std::vector<std::string> external_host_allowlist;
  std::string default_api_host;
  // The built-in commands a page may call (events, closing its own window), per window label.
  std::vector<std::string> granted_windows;
};

// Builds the record. Pure: the same value on every call.
AppConfig build_app_config();

// "https://" + the default API host + "/api/v2".
std::string default_api_base(const AppConfig& config);

}  // namespace vyx
