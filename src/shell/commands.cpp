/*
 * Declares every command the pages may invoke as one table. Each entry gives the command name, the
 * argument specs the dispatcher checks, the window guard, whether the body runs on the event loop
 * or the runtime, and the body. The spec helpers below build the argument entries. The shell's own
 * bodies reach preferences and windows through the App carried in the context. The table is built
 * on the first call to command_table, and that one instance serves every later lookup.
 */
#include "shell/commands.h"

#include "app/app_state.h"
#include "app/kv.h"
#include "app/windows.h"
#include "desktop/desktop_commands.h"
#include "desktop/tray/tray_commands.h"
#include "desktop/update_commands.h"
#include "session/commands.h"
#include "shell/app_info.h"
#include "shell/qa_probe.h"

namespace vyx {

namespace {

// The third field marks the key optional, so text and opt_text, and u64 and opt_u64, differ only
// there; shaped also attaches a check the object value must pass.
ipc::ArgSpec text(std::string_view key) {
  return {key, ipc::ArgType::Text, false};
}
ipc::ArgSpec opt_text(std::string_view key) {
  return {key, ipc::ArgType::Text, true};
}
ipc::ArgSpec u64(std::string_view key) {
  return {key, ipc::ArgType::U64, false};
}
ipc::ArgSpec opt_u64(std::string_view key) {
  return {key, ipc::ArgType::U64, true};
}
ipc::ArgSpec any(std::string_view key) {
  return {key, ipc::ArgType::AnyJson, false};
}
ipc::ArgSpec shaped(std::string_view key, ipc::ShapeCheck check) {
  return {key, ipc::ArgType::Object, false, check};
}

// Built once from the null answer, so each body with nothing to report can return it without
// constructing the text again.
const std::string kNull(ipc::kNullAnswer);

// Dereferenced without a check: setup must have stored app_state before any command body runs.
AppState& state_of(ipc::CommandContext& ctx) {
  return *ctx.app->records.app_state;
}

// Bodies of the shell's own commands.
ipc::Answer kv_get_body(ipc::CommandContext& ctx, const ipc::Args& a) {
  // A found value is encoded as JSON, so a stored text abc answers "abc" with its quotes and stays
  // distinct from a missing key, which answers null.
  auto value = kv_get(state_of(ctx).prefs, a.text("key"));
  return value ? to_compact(json(*value)) : kNull;
}
ipc::Answer kv_set_body(ipc::CommandContext& ctx, const ipc::Args& a) {
  return ipc::null_or_error(kv_set(state_of(ctx).prefs, a.text("key"), a.text("value")));
}
ipc::Answer kv_remove_body(ipc::CommandContext& ctx, const ipc::Args& a) {
  return ipc::null_or_error(kv_remove(state_of(ctx).prefs, a.text("key")));
}
ipc::Answer app_info_body(ipc::CommandContext& ctx, const ipc::Args&) {
  return serialize_app_info(app_info(*ctx.app));
}
ipc::Answer qa_ready_body(ipc::CommandContext& ctx, const ipc::Args& a) {
  // qa_ready takes the shared handle rather than the App itself, and the page gets null back
  // whatever step the probe was in.
  qa_ready(ctx.app, a.text("what"));
  return kNull;
}
ipc::Answer window_show_main_body(ipc::CommandContext& ctx, const ipc::Args&) {
  show_main_window(*ctx.app);
  return kNull;
}

// Body slots are positional: event-loop entries put the body in the fifth field, runtime entries
// leave it null and use the sixth, and notify_show leaves both null and uses the seventh. Only
// tray_action and tray_get_snapshot carry TrayOnly, and only clipboard_copy accepts MainOrCompact.
std::vector<ipc::Command> build_table() {
  using G = ipc::Guard;
  using R = ipc::RunsOn;
  return {
      {"kv_get", {text("key")}, G::None, R::EventLoop, kv_get_body},
      {"kv_set", {text("key"), text("value")}, G::None, R::EventLoop, kv_set_body},
      {"kv_remove", {text("key")}, G::None, R::EventLoop, kv_remove_body},
      {"app_info", {}, G::None, R::EventLoop, app_info_body},
      {"qa_ready", {text("what")}, G::None, R::EventLoop, qa_ready_body},
      {"window_show_main", {}, G::None, R::EventLoop, window_show_main_body},
      {"session_state", {}, G::None, R::EventLoop, commands::session_state_body},
      {"auth_login",
       {text("email"), text("password"), opt_text("otpCode")},
       G::Main,
       R::Runtime,
       nullptr,
       commands::auth_login_body},
      {"auth_logout",
       {opt_text("reason")},
       G::Main,
       R::Runtime,
       nullptr,
       commands::auth_logout_body},
      {"auth_device_login",
       {text("pin")},
       G::Main,
       R::Runtime,
       nullptr,
       commands::auth_device_login_body},
      {"auth_device_register",
       {text("pin"), opt_text("otpCode"), opt_text("name")},
       G::Main,
       R::Runtime,
       nullptr,
       commands::auth_device_register_body},
      {"pin_change",
       {text("oldPin"), text("newPin")},
       G::Main,
       R::Runtime,
       nullptr,
       commands::pin_change_body},
      {"vault_clear_device", {}, G::Main, R::Runtime, nullptr, commands::vault_clear_device_body},
      {"vault_registration", {}, G::None, R::EventLoop, commands::vault_registration_body},
      {"api_call",
       {shaped("req", commands::api_call_request_shape)},
       G::Main,
       R::Runtime,
       nullptr,
       commands::api_call_body},
      {"net_status", {}, G::None, R::EventLoop, commands::net_status_body},
      {"session_lock",
       {opt_text("reason")},
       G::None,
       R::Runtime,
       nullptr,
       commands::session_lock_body},
      {"activity_ping", {}, G::None, R::EventLoop, commands::activity_ping_body},
      {"lock_configure",
       {u64("idleMinutes"), opt_u64("warnSeconds")},
       G::None,
       R::EventLoop,
       commands::lock_configure_body},
      {"tray_set_labels",
       {shaped("labels", commands::tray_labels_shape)},
       G::Main,
       R::EventLoop,
       commands::tray_set_labels_body},
      {"tray_action", {text("action")}, G::TrayOnly, R::EventLoop, commands::tray_action_body},
      {"tray_set_snapshot",
       {any("snapshot")},
       G::Main,
       R::EventLoop,
       commands::tray_set_snapshot_body},
      {"tray_get_snapshot", {}, G::TrayOnly, R::EventLoop, commands::tray_get_snapshot_body},
      {"receive_compact_open",
       {shaped("args", commands::compact_args_shape)},
       G::Main,
       R::Runtime,
       nullptr,
       commands::receive_compact_open_body},
      {"clipboard_copy",
       {text("text"), opt_u64("clearAfterS")},
       G::MainOrCompact,
       R::EventLoop,
       commands::clipboard_copy_body},
      {"clipboard_read", {}, G::Main, R::EventLoop, commands::clipboard_read_body},
      {"open_external", {text("url")}, G::Main, R::EventLoop, commands::open_external_body},
      {"notify_show",
       {text("title"), opt_text("body")},
       G::Main,
       R::EventLoop,
       nullptr,
       nullptr,
       commands::notify_show_body},
      {"export_file",
       {text("name"), text("content"), opt_text("encoding")},
       G::Main,
       R::Runtime,
       nullptr,
       commands::export_file_body},
      {"log_export", {}, G::Main, R::Runtime, nullptr, commands::log_export_body},
      {"update_check", {}, G::Main, R::Runtime, nullptr, commands::update_check_body},
      {"update_install", {}, G::Main, R::Runtime, nullptr, commands::update_install_body},
      {"update_relaunch", {}, G::Main, R::EventLoop, commands::update_relaunch_body},
  };
}

}  // namespace

// A function-local static, so the table is built on the first call, with initialization the
// language makes thread-safe, and then kept for the program's life.
const ipc::CommandTable& command_table() {
  static const ipc::CommandTable table(build_table());
  return table;
}

}  // namespace vyx
