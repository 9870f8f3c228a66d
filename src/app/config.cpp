/*
 * Builds the configuration from fixed constants and build-time setting macros. It sets the product
 * identity and version, the one main window, the content policy and the deep-link scheme. It also
 * sets the updater endpoints and key, the allowed external hosts, the default API host and the
 * windows granted built-in commands. No I/O and no state, so each call gives an equal record.
 */
#include "app/config.h"

namespace vyx {

std::string SemVer::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

AppConfig build_app_config() {
  AppConfig c;
  c.product_name = std::string(kProductName);
  c.version =
      SemVer{VYX_SETTING_VERSION_MAJOR, VYX_SETTING_VERSION_MINOR, VYX_SETTING_VERSION_PATCH};
  c.identifier = std::string(kIdentifier);
  c.package = PackageInfo{std::string(kProductName), std::string(kVersion),
                          "Desktop client of the VYX custodial wallet", "vyx-wallet-desktop"};

  platform::WindowSpec main;
  main.label = std::string(kMainWindowLabel);
  main.page = "index.html";
  main.title = std::string(kProductName);
  main.width = 1200;
  main.height = 800;
  // The window opens centred at 1200 by 800 and cannot be resized below 960 by 640.
  main.min_size = std::pair{960, 640};
  main.centered = true;
  c.windows.push_back(main);

  c.content_security_policy = std::string(kContentSecurityPolicy);
  c.deep_link_schemes = {std::string(kDeepLinkScheme)};
  // Primary before secondary, since the updater tries endpoints in list order.
  c.updater.endpoints = {VYX_SETTING_UPDATE_ENDPOINT_PRIMARY,
                         VYX_SETTING_UPDATE_ENDPOINT_SECONDARY};
  c.updater.pubkey = VYX_SETTING_UPDATER_PUBKEY;
  c.updater.install_mode = "passive";
  c.external_host_allowlist = {
      VYX_SETTING_VENDOR_DOMAIN_PRIMARY,
      VYX_SETTING_VENDOR_DOMAIN_SECONDARY,
      VYX_SETTING_EXPLORER_TRON,
      VYX_SETTING_EXPLORER_ETHEREUM,
      VYX_SETTING_EXPLORER_BITCOIN_PRIMARY,
      VYX_SETTING_EXPLORER_BITCOIN_SECONDARY,
      VYX_SETTING_EXPLORER_SOLANA,
      VYX_SETTING_EXPLORER_BSC,
      VYX_SETTING_EXPLORER_AVALANCHE,
  };
  c.default_api_host = VYX_SETTING_DEFAULT_API_HOST;
  // Three labels get grants, though only "main" is created at start-up from this record.
  c.granted_windows = {"main", "receive-compact", "tray"};
  return c;
}

std::string default_api_base(const AppConfig& config) {
  // The host is joined as stored, without checks, so a port or stray slash in it ends up in the
  // base verbatim.
  return "https://" + config.default_api_host + "/api/v2";
}

}  // namespace vyx
