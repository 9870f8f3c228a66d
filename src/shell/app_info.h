// What the pages run against: version, API host, user agent, device name, vault, QA mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"

namespace vyx {

struct AppInfo {
  std::string version;
  std::string api_host;
  std::string user_agent;
  std::string build;
  std::string platform;
  std::string device_name;
  std::string vault_backend;
  std::optional<std::string> qa_probe;
};

// The API base with every "/api/v2", then "https://", then "http://" removed as plain text.
std::string api_host_of(std::string_view api_base);
// COMPUTERNAME, else HOSTNAME, else "VYX Wallet Desktop"; then " · Windows"; at most 64 chars.
std::string device_name_from_env();

AppInfo app_info(App& app);
std::string serialize_app_info(const AppInfo& info);

}  // namespace vyx
