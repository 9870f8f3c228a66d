/*
 * Each page command body finds the app's records through the command context, reads its named
 * arguments and calls the session, auth, lock or connectivity functions. It then turns the result
 * into an answer: JSON text, the null answer, or an Err carrying the callee's error. Synchronous
 * bodies take the context and args by reference. Coroutine bodies take them by value, so the
 * coroutine frame keeps its own copies across suspensions.
 */
#include "session/commands.h"

#include "app/app_state.h"
#include "net/api_call_request.h"
#include "net/executor.h"
#include "session/conn.h"
#include "session/lock.h"
#include "session/session.h"
#include "session/session_auth.h"
#include "session/session_device.h"
#include "session/session_gate.h"
#include "session/session_lock.h"

namespace vyx::commands {

namespace {

// Requires ctx.app and its app_state record to be set, because both are dereferenced without a
// check.
AppState& state_of(ipc::CommandContext& ctx) {
  return *ctx.app->records.app_state;
}
Session& session_of(ipc::CommandContext& ctx) {
  return *state_of(ctx).session;
}
LockState& lock_of(ipc::CommandContext& ctx) {
  return *state_of(ctx).lock;
}

// Built once and returned by every body that has no result.
const std::string kNull(ipc::kNullAnswer);

}  // namespace

ipc::Answer session_state_body(ipc::CommandContext& ctx, const ipc::Args&) {
  return serialize_session_state(current_session_state(session_of(ctx)));
}
ipc::Answer vault_registration_body(ipc::CommandContext& ctx, const ipc::Args&) {
  return vault_registration(session_of(ctx));
}
ipc::Answer net_status_body(ipc::CommandContext& ctx, const ipc::Args&) {
  return serialize_connectivity_status(connectivity_status(*state_of(ctx).conn));
}
ipc::Answer activity_ping_body(ipc::CommandContext& ctx, const ipc::Args&) {
  touch_activity(lock_of(ctx));
  return kNull;
}
ipc::Answer lock_configure_body(ipc::CommandContext& ctx, const ipc::Args& a) {
  // "idleMinutes" is required and "warnSeconds" is optional; lock_configure clamps both, and a
  // missing warning time falls back to the default.
  lock_configure(lock_of(ctx), a.u64("idleMinutes"), a.opt_u64("warnSeconds"));
  return kNull;
}

Task<ipc::Answer> auth_login_body(ipc::CommandContext ctx, ipc::Args a) {
  // The auth calls get the session handle from the state itself, not the dereferenced record that
  // session_of returns.
  auto user = co_await auth_login(state_of(ctx).session, lock_of(ctx), a.text("email"),
                                  a.text("password"), a.opt_text("otpCode"));
  // A failed sign-in passes its error through unchanged; a success answers with the serialized
  // user.
  if (!user) co_return Err(std::move(user).error());
  co_return serialize_session_user(user.value());
}
Task<ipc::Answer> auth_logout_body(ipc::CommandContext ctx, ipc::Args a) {
  co_await auth_logout(state_of(ctx).session, a.opt_text("reason"));
  co_return kNull;
}
Task<ipc::Answer> auth_device_login_body(ipc::CommandContext ctx, ipc::Args a) {
  // auth_device_login builds the whole answer itself.
  co_return co_await auth_device_login(state_of(ctx).session, lock_of(ctx), a.text("pin"));
}
Task<ipc::Answer> auth_device_register_body(ipc::CommandContext ctx, ipc::Args a) {
  co_return co_await auth_device_register(state_of(ctx).session, lock_of(ctx), a.text("pin"),
                                          a.opt_text("otpCode"), a.opt_text("name"));
}
Task<ipc::Answer> pin_change_body(ipc::CommandContext ctx, ipc::Args a) {
  // null_or_error answers null on success or the error of the PIN change.
  co_return ipc::null_or_error(
      co_await pin_change(state_of(ctx).session, a.text("oldPin"), a.text("newPin")));
}
Task<ipc::Answer> vault_clear_device_body(ipc::CommandContext ctx, ipc::Args) {
  vault_clear_device(session_of(ctx));
  co_return kNull;
}
Task<ipc::Answer> api_call_body(ipc::CommandContext ctx, ipc::Args a) {
  auto req = parse_api_call_request(a.value("req"));
  AppState& state = state_of(ctx);
  // The lock and connectivity records go by reference, so this call can count the outcome toward
  // connectivity.
  auto result = co_await api_call(state.session, *state.lock, *state.conn, std::move(req).value());
  if (!result) co_return Err(std::move(result).error());
  co_return api_reply_json(result.value());
}
Task<ipc::Answer> session_lock_body(ipc::CommandContext ctx, ipc::Args a) {
  // Without a "reason" argument the lock is recorded as "manual".
  co_await lock_session(session_of(ctx), a.opt_text("reason").value_or("manual"));
  co_return kNull;
}

// Gives the parse error's message when "req" is not a valid ApiCallRequest, and nullopt when it
// is.
std::optional<std::string> api_call_request_shape(const json& value) {
  auto parsed = parse_api_call_request(value);
  if (!parsed) return parsed.error();
  return std::nullopt;
}

}  // namespace vyx::commands
