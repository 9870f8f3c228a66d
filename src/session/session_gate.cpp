/*
 * Sends the page's API requests, refusing those the session status does not allow and applying the
 * 401 rules. session_gate takes a snapshot of the status and sign-in count under session->mu
 * before sending. After a 401 it leaves the engine thread, lets exempt paths and the
 * pending-e-mail token case pass, and then takes the transition lock. It ends the session only
 * when no sign-in has happened since the snapshot. api_call wraps the gate with activity tracking
 * and feeds the outcome to the connectivity record.
 */
#include "session/session_gate.h"

#include <array>

#include "app/app.h"
#include "log/log.h"
#include "net/http_engine.h"

namespace vyx {

namespace {

// Matched only at the start of the path.
constexpr std::array<std::string_view, 4> PUBLIC_PATH_PREFIXES = {
    "/barong/identity/", "/peatio/public/", "/convert/public/", "/applogic/public/"};
// Matched anywhere in the path, so a 401 on "/peatio/public/x" never ends the session.
constexpr std::array<std::string_view, 3> NO_LOGOUT_PATH_PARTS = {"/identity/", "/public/",
                                                                  "/push/"};

bool starts_with_any(std::string_view path, std::span<const std::string_view> prefixes) {
  for (auto p : prefixes) {
    if (path.starts_with(p)) return true;
  }
  return false;
}

bool contains_any(std::string_view path, std::span<const std::string_view> parts) {
  for (auto p : parts) {
    if (path.find(p) != std::string_view::npos) return true;
  }
  return false;
}

// True when any code contains either text as a substring.
bool any_code_contains(const std::vector<std::string>& codes, std::string_view a,
                       std::string_view b) {
  for (const auto& c : codes) {
    if (c.find(a) != std::string::npos || c.find(b) != std::string::npos) return true;
  }
  return false;
}

void lose_session(Session& session, const ApiError& error, std::string_view path) {
  // "ua_mismatch" needs a code equal to this text exactly; any other 401 is reported as
  // "unauthorized".
  const bool mismatch = std::find(error.codes.begin(), error.codes.end(),
                                  "authz.client_session_mismatch") != error.codes.end();
  const std::string_view reason = mismatch ? "ua_mismatch" : "unauthorized";
  VYX_WARN(log::target::session, "401 → oturum kaybı", log::quoted("reason", reason),
           log::display("path", path));
  stop_ws(*session.ws_stop);
  reset_client(*session.net);
  {
    std::lock_guard lock(session.mu);
    // A stored device leaves the session Locked with its user kept, so PIN sign-in can resume it.
    // Otherwise the status becomes None and the user is dropped.
    if (session.vault->load()) {
      session.inner.status = SessionStatus::Locked;
    } else {
      session.inner.status = SessionStatus::None;
      session.inner.user.reset();
    }
  }
  if (session.app) session.app->emit("session:lost", json{{"reason", reason}});
  emit_session_changed(session);
}

}  // namespace

Task<Result<ApiReply, ApiError>> session_gate(std::shared_ptr<Session> session,
                                              const ApiCallRequest& req) {
  SessionStatus status = SessionStatus::None;
  std::uint64_t sign_ins = 0;
  {
    std::lock_guard lock(session->mu);
    status = session->inner.status;
    sign_ins = session->inner.sign_ins;
  }
  const bool allowed =
      status == SessionStatus::PendingEmail || status == SessionStatus::Active ||
      (status == SessionStatus::None && starts_with_any(req.path, PUBLIC_PATH_PREFIXES));
  if (!allowed) {
    VYX_INFO(log::target::session, "api_call oturum kapısında reddedildi",
             log::display("path", req.path), log::display("status", status_name(status)));
    co_return Err(ApiError::locked());
  }

  auto result = co_await send_api_request(session->net, req);
  // Successes and every failure other than a 401 pass through untouched.
  if (result || result.error().status != std::optional<std::uint16_t>(401)) co_return result;
  // The 401 rules read the status under the session's lock, which a snapshot holds while it
  // reads the credential store, and the loss step reads the store itself: the engine thread
  // that may have resumed us drives every other transfer, and must not wait for either.
  co_await leave_engine();

  const ApiError& error = result.error();
  if (req.skip_auth_logout || contains_any(req.path, NO_LOGOUT_PATH_PARTS)) co_return result;
  // In PendingEmail, a 401 on a "/peatio/" path whose codes mention "jwt" or "decode" only signals
  // the pending e-mail and keeps the session.
  if (session_status(*session) == SessionStatus::PendingEmail &&
      req.path.find("/peatio/") != std::string::npos &&
      any_code_contains(error.codes, "jwt", "decode")) {
    if (session->app) session->app->emit("session:email_pending", json::object());
    co_return result;
  }
  auto transition = co_await session->transitions.lock();
  {
    // A sign-in since the request went out replaced the session it was sent with: that one has
    // ended already, and the new one is not this answer's to end.
    std::lock_guard lock(session->mu);
    if (session->inner.sign_ins != sign_ins) co_return result;
  }
  lose_session(*session, error, req.path);
  co_return result;
}

Task<Result<ApiReply, ApiError>> api_call(std::shared_ptr<Session> session, LockState& lock,
                                          ConnectivityRecord& conn, ApiCallRequest req) {
  touch_activity(lock);
  auto result = co_await session_gate(session, req);
  // A success is passed as a null error.
  if (session->app) update_connectivity(*session->app, conn, result ? nullptr : &result.error());
  co_return result;
}

}  // namespace vyx
