#include "ipc/dispatch.h"

#include <unordered_map>

#include "shell/app_info.h"
#include "app/app_state.h"
#include "desktop/compact.h"
#include "session/conn.h"
#include "desktop/desktop_commands.h"
#include "desktop/export/files.h"
#include "app/kv.h"
#include "shell/lib.h"
#include "session/lock.h"
#include "desktop/export/log_export.h"
#include "net/api_call_request.h"
#include "net/executor.h"
#include "shell/qa_probe.h"
#include "session/session.h"
#include "session/session_auth.h"
#include "session/session_device.h"
#include "session/session_gate.h"
#include "session/session_lock.h"
#include "desktop/tray/tray_commands.h"
#include "desktop/update_commands.h"
#include "ipc/window_guard.h"

namespace vyx::ipc {

namespace {

// Shape checks of the object arguments.
std::optional<std::string> check_api_call_request(const json& v) {
  auto parsed = parse_api_call_request(v);
  if (!parsed) return parsed.error();
  return std::nullopt;
}

std::optional<std::string> check_text_struct(const json& v, std::string_view name,
                                             std::initializer_list<const char*> keys) {
  if (!v.is_object()) return invalid_type(v, "struct " + std::string(name));
  for (const char* key : keys) {
    auto it = v.find(key);
    if (it == v.end()) return std::string("missing field `") + key + "`";
    if (!it->is_string()) return invalid_type(*it, "a string");
  }
  return std::nullopt;
}
std::optional<std::string> check_tray_labels(const json& v) {
  return check_text_struct(v, "TrayLabels", {"open", "receive", "lock", "quit"});
}
std::optional<std::string> check_compact_args(const json& v) {
  return check_text_struct(v, "CompactArgs", {"currency", "ticker", "network", "address"});
}

ArgSpec text(std::string_view key) {
  return {key, ArgType::Text, false};
}
ArgSpec opt_text(std::string_view key) {
  return {key, ArgType::Text, true};
}
ArgSpec u64(std::string_view key) {
  return {key, ArgType::U64, false};
}
ArgSpec opt_u64(std::string_view key) {
  return {key, ArgType::U64, true};
}
ArgSpec any(std::string_view key) {
  return {key, ArgType::AnyJson, false};
}
ArgSpec shaped(std::string_view key, ShapeCheck check) {
  return {key, ArgType::Object, false, check};
}

const std::string kNull(kNullAnswer);

AppState& state_of(CommandContext& ctx) {
  return *ctx.app->records.app_state;
}

// Bodies of the shell's own commands.
Answer kv_get_body(CommandContext& ctx, const Args& a) {
  auto value = kv_get(state_of(ctx), a.text("key"));
  return value ? to_compact(json(*value)) : kNull;
}
Answer kv_set_body(CommandContext& ctx, const Args& a) {
  return null_or_error(kv_set(state_of(ctx), a.text("key"), a.text("value")));
}
Answer kv_remove_body(CommandContext& ctx, const Args& a) {
  return null_or_error(kv_remove(state_of(ctx), a.text("key")));
}
Answer app_info_body(CommandContext& ctx, const Args&) {
  return serialize_app_info(app_info(*ctx.app));
}
Session& session_of(CommandContext& ctx) {
  return *state_of(ctx).session;
}
LockState& lock_of(CommandContext& ctx) {
  return *state_of(ctx).lock;
}

Answer session_state_body(CommandContext& ctx, const Args&) {
  return serialize_session_state(current_session_state(session_of(ctx)));
}
Answer vault_registration_body(CommandContext& ctx, const Args&) {
  return vault_registration(session_of(ctx));
}
Answer net_status_body(CommandContext& ctx, const Args&) {
  return serialize_connectivity_status(connectivity_status(*state_of(ctx).conn));
}
Answer activity_ping_body(CommandContext& ctx, const Args&) {
  touch_activity(lock_of(ctx));
  return kNull;
}
Answer lock_configure_body(CommandContext& ctx, const Args& a) {
  lock_configure(lock_of(ctx), a.u64("idleMinutes"), a.opt_u64("warnSeconds"));
  return kNull;
}

Task<Answer> auth_login_body(CommandContext ctx, Args a) {
  auto user = co_await auth_login(state_of(ctx).session, lock_of(ctx), a.text("email"),
                                  a.text("password"), a.opt_text("otpCode"));
  if (!user) co_return Err(std::move(user).error());
  co_return serialize_session_user(user.value());
}
Task<Answer> auth_logout_body(CommandContext ctx, Args a) {
  co_await auth_logout(state_of(ctx).session, a.opt_text("reason"));
  co_return kNull;
}
Task<Answer> auth_device_login_body(CommandContext ctx, Args a) {
  co_return co_await auth_device_login(state_of(ctx).session, lock_of(ctx), a.text("pin"));
}
Task<Answer> auth_device_register_body(CommandContext ctx, Args a) {
  co_return co_await auth_device_register(state_of(ctx).session, lock_of(ctx), a.text("pin"),
                                          a.opt_text("otpCode"), a.opt_text("name"));
}
Task<Answer> pin_change_body(CommandContext ctx, Args a) {
  co_return null_or_error(
      co_await pin_change(state_of(ctx).session, a.text("oldPin"), a.text("newPin")));
}
Task<Answer> vault_clear_device_body(CommandContext ctx, Args) {
  vault_clear_device(session_of(ctx));
  co_return kNull;
}
Task<Answer> api_call_body(CommandContext ctx, Args a) {
  auto req = parse_api_call_request(a.value("req"));
  AppState& state = state_of(ctx);
  auto result = co_await api_call(state.session, *state.lock, *state.conn, std::move(req).value());
  if (!result) co_return Err(std::move(result).error());
  co_return api_reply_json(result.value());
}
Task<Answer> session_lock_body(CommandContext ctx, Args a) {
  co_await lock_session(session_of(ctx), a.opt_text("reason").value_or("manual"));
  co_return kNull;
}

Answer qa_ready_body(CommandContext& ctx, const Args& a) {
  qa_ready(ctx.app, a.text("what"));
  return kNull;
}
Answer window_show_main_body(CommandContext& ctx, const Args&) {
  show_main_window(*ctx.app);
  return kNull;
}

std::vector<Command> build_table() {
  using G = Guard;
  using R = RunsOn;
  return {
      {"kv_get", {text("key")}, G::None, R::EventLoop, kv_get_body},
      {"kv_set", {text("key"), text("value")}, G::None, R::EventLoop, kv_set_body},
      {"kv_remove", {text("key")}, G::None, R::EventLoop, kv_remove_body},
      {"app_info", {}, G::None, R::EventLoop, app_info_body},
      {"qa_ready", {text("what")}, G::None, R::EventLoop, qa_ready_body},
      {"window_show_main", {}, G::None, R::EventLoop, window_show_main_body},
      {"session_state", {}, G::None, R::EventLoop, session_state_body},
      {"auth_login",
       {text("email"), text("password"), opt_text("otpCode")},
       G::Main,
       R::Runtime,
       nullptr,
       auth_login_body},
      {"auth_logout", {opt_text("reason")}, G::Main, R::Runtime, nullptr, auth_logout_body},
      {"auth_device_login", {text("pin")}, G::Main, R::Runtime, nullptr, auth_device_login_body},
      {"auth_device_register",
       {text("pin"), opt_text("otpCode"), opt_text("name")},
       G::Main,
       R::Runtime,
       nullptr,
       auth_device_register_body},
      {"pin_change",
       {text("oldPin"), text("newPin")},
       G::Main,
       R::Runtime,
       nullptr,
       pin_change_body},
      {"vault_clear_device", {}, G::Main, R::Runtime, nullptr, vault_clear_device_body},
      {"vault_registration", {}, G::None, R::EventLoop, vault_registration_body},
      {"api_call",
       {shaped("req", check_api_call_request)},
       G::Main,
       R::Runtime,
       nullptr,
       api_call_body},
      {"net_status", {}, G::None, R::EventLoop, net_status_body},
      {"session_lock", {opt_text("reason")}, G::None, R::Runtime, nullptr, session_lock_body},
      {"activity_ping", {}, G::None, R::EventLoop, activity_ping_body},
      {"lock_configure",
       {u64("idleMinutes"), opt_u64("warnSeconds")},
       G::None,
       R::EventLoop,
       lock_configure_body},
      {"tray_set_labels",
       {shaped("labels", check_tray_labels)},
       G::Main,
       R::EventLoop,
       tray_set_labels_body},
      {"tray_action", {text("action")}, G::TrayOnly, R::EventLoop, tray_action_body},
      {"tray_set_snapshot", {any("snapshot")}, G::Main, R::EventLoop, tray_set_snapshot_body},
      {"tray_get_snapshot", {}, G::TrayOnly, R::EventLoop, tray_get_snapshot_body},
      {"receive_compact_open",
       {shaped("args", check_compact_args)},
       G::Main,
       R::Runtime,
       nullptr,
       receive_compact_open_body},
      {"clipboard_copy",
       {text("text"), opt_u64("clearAfterS")},
       G::MainOrCompact,
       R::EventLoop,
       clipboard_copy_body},
      {"clipboard_read", {}, G::Main, R::EventLoop, clipboard_read_body},
      {"open_external", {text("url")}, G::Main, R::EventLoop, open_external_body},
      {"notify_show", {text("title"), opt_text("body")}, G::Main, R::EventLoop, notify_show_body},
      {"export_file",
       {text("name"), text("content"), opt_text("encoding")},
       G::Main,
       R::Runtime,
       nullptr,
       export_file_body},
      {"log_export", {}, G::Main, R::Runtime, nullptr, log_export_body},
      {"update_check", {}, G::Main, R::Runtime, nullptr, update_check_body},
      {"update_install", {}, G::Main, R::Runtime, nullptr, update_install_body},
      {"update_relaunch", {}, G::Main, R::EventLoop, update_relaunch_body},
  };
}

const std::vector<Command>& table() {
  static const std::vector<Command> t = build_table();
  return t;
}

Result<void, ApiError> apply_guard(Guard guard, std::string_view label) {
  switch (guard) {
    case Guard::None:
      return {};
    case Guard::Main:
      return require_main(label);
    case Guard::MainOrCompact:
      return require_window(label, {"main", kCompactWindowLabel});
    case Guard::TrayOnly:
      return require_window(label, {kTrayWindowLabel});
  }
  return {};
}

void answer(platform::Responder& responder, Answer result) {
  if (result) {
    responder.resolve(std::move(result).value());
  } else {
    responder.reject(api_error_to_value(result.error()));
  }
}

Answer not_implemented() {
  return Err(ApiError::bridge("not implemented"));
}

Answer run_sync(const Command& cmd, CommandContext& ctx, const Args& args) {
  if (auto allowed = apply_guard(cmd.guard, ctx.label); !allowed) return Err(allowed.error());
  if (cmd.sync_body == nullptr) return not_implemented();
  try {
    return cmd.sync_body(ctx, args);
  } catch (const std::exception& e) {
    return Err(ApiError::bridge(e.what()));
  }
}

Task<void> run_async(const Command& cmd, AppHandle app, platform::Invoke invoke) {
  auto responder = invoke.responder;
  auto args = extract_args(cmd.name, cmd.args, invoke.args);
  if (!args) {
    responder->reject(json(args.error()));
    co_return;
  }
  CommandContext ctx{std::move(app), std::move(invoke.label)};
  Answer result = not_implemented();
  if (auto allowed = apply_guard(cmd.guard, ctx.label); !allowed) {
    result = Err(allowed.error());
  } else if (cmd.async_body != nullptr) {
    try {
      result = co_await cmd.async_body(std::move(ctx), std::move(args).value());
    } catch (const std::exception& e) {
      result = Err(ApiError::bridge(e.what()));
    }
  }
  answer(*responder, std::move(result));
}

}  // namespace

Answer null_or_error(Result<void, ApiError> r) {
  if (!r) return Err(std::move(r).error());
  return kNull;
}

std::span<const Command> command_table() {
  return table();
}

const Command* find_command(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const Command*> m;
    for (const auto& c : table()) m.emplace(c.name, &c);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

bool invoke_handler(const AppHandle& app, platform::Invoke invoke) {
  const Command* cmd = find_command(invoke.command);
  if (cmd == nullptr) return false;
  if (cmd->runs_on == RunsOn::Runtime) {
    app->runtime().spawn(run_async(*cmd, app, std::move(invoke)));
    return true;
  }
  auto args = extract_args(cmd->name, cmd->args, invoke.args);
  if (!args) {
    invoke.responder->reject(json(args.error()));
    return true;
  }
  CommandContext ctx{app, std::move(invoke.label)};
  answer(*invoke.responder, run_sync(*cmd, ctx, args.value()));
  return true;
}

}  // namespace vyx::ipc
