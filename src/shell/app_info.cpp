/*
 * Gathers what the page is shown about the app: version, API host, user agent, build, platform,
 * device name, vault backend and an optional QA probe. These are serialized as JSON with a fixed
 * key order. The device name comes from the environment, with a default when none is usable.
 */
#include "shell/app_info.h"

#include <cstdlib>

#include "app/app_state.h"
#include "base/json_util.h"
#include "base/utf8.h"
#include "session/session.h"

namespace vyx {

namespace {

void remove_all(std::string& text, std::string_view what) {
  for (std::size_t pos; (pos = text.find(what)) != std::string::npos;) text.erase(pos, what.size());
}

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is unset or not valid UTF-8 is treated as absent.
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string api_host_of(std::string_view api_base) {
  std::string host(api_base);
  remove_all(host, "/api/v2");
  remove_all(host, "https://");
  remove_all(host, "http://");
  return host;
}

std::string device_name_from_env() {
  std::optional<std::string> name = unicode_env("COMPUTERNAME");
  if (!name) name = unicode_env("HOSTNAME");
  // COMPUTERNAME is tried before HOSTNAME; a missing or blank name falls back to the default.
  std::string result = (!name || utf8::is_blank(*name)) ? "VYX Wallet Desktop" : *name;
  result += " \u00B7 Windows";
  // The cut comes after the suffix is added, so a long name loses part or all of " · Windows".
  return std::string(utf8::first_chars(result, 64));
}

AppInfo app_info(App& app) {
  const AppState& state = *app.records.app_state;
  AppInfo info;
  info.version = app.config().version.text();
  info.api_host = api_host_of(state.api_base);
  info.user_agent = std::string(kUserAgent);
  info.build = std::string(kBuildFlavour);
  info.platform = std::string(kPlatformName);
  info.device_name = device_name_from_env();
  info.vault_backend = std::string(state.session->vault->backend_name());
  if (app.records.qa_windows) info.qa_probe = "windows";
  return info;
}

std::string serialize_app_info(const AppInfo& info) {
  ordered_json v;
  v["version"] = info.version;
  v["apiHost"] = info.api_host;
  v["userAgent"] = info.user_agent;
  v["build"] = info.build;
  v["platform"] = info.platform;
  v["deviceName"] = info.device_name;
  v["vaultBackend"] = info.vault_backend;
  // An unset probe is written as JSON null, so the key is always present.
  v["qaProbe"] = info.qa_probe ? ordered_json(*info.qa_probe) : ordered_json(nullptr);
  return to_compact(v);
}

}  // namespace vyx
