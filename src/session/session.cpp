/*
 * Maps session statuses to their wire and log names, counts session-mutex locks taken on HTTP
 * engine threads and builds session snapshots. A snapshot is read under the session mutex,
 * serialized to compact JSON and sent by emit_session_changed, which also logs it.
 */
#include "session/session.h"

#include "app/app.h"
#include "base/json_util.h"
#include "log/log.h"
#include "net/http_engine.h"

namespace vyx {

std::string_view status_text(SessionStatus status) {
  switch (status) {
    case SessionStatus::None:
      return "none";
    case SessionStatus::PendingEmail:
      return "pending_email";
    case SessionStatus::Active:
      return "active";
    case SessionStatus::Locked:
      return "locked";
  }
  // Reached only for a value outside the enum, which then reads as "none".
  return "none";
}

std::string_view status_name(SessionStatus status) {
  switch (status) {
    case SessionStatus::None:
      return "None";
    case SessionStatus::PendingEmail:
      return "PendingEmail";
    case SessionStatus::Active:
      return "Active";
    case SessionStatus::Locked:
      return "Locked";
  }
  return "None";
}

void SessionMutex::lock() {
  // Counted before locking, so a lock that still has to wait is counted too.
  if (HttpEngine::on_engine_thread()) ++engine_thread_locks_;
  mu_.lock();
}

bool SessionMutex::try_lock() {
  if (HttpEngine::on_engine_thread()) ++engine_thread_locks_;
  // Counted even when try_lock fails to get the mutex.
  return mu_.try_lock();
}

SessionStatus session_status(const Session& session) {
  std::lock_guard lock(session.mu);
  return session.inner.status;
}

SessionState current_session_state(const Session& session) {
  SessionState s;
  // The user, the status and the vault check are read under one lock, so a snapshot never mixes
  // two states.
  std::lock_guard lock(session.mu);
  if (session.inner.user) {
    s.uid = session.inner.user->uid;
    s.email = session.inner.user->email;
  }
  s.status = session.inner.status;
  // The credentials are dropped at once: the token never leaves this step.
  s.device_registered = session.vault->load().has_value();
  // This snapshot never reports biometric unlock.
  s.bio_unlock = false;
  return s;
}

std::string serialize_session_state(const SessionState& state) {
  ordered_json v;
  v["status"] = status_text(state.status);
  // uid and email are left out entirely when no user is signed in.
  if (state.uid) v["uid"] = *state.uid;
  if (state.email) v["email"] = *state.email;
  v["deviceRegistered"] = state.device_registered;
  v["bioUnlock"] = state.bio_unlock;
  return to_compact(v);
}

void emit_session_changed(const Session& session) {
  const SessionState s = current_session_state(session);
  VYX_INFO(log::target::session, "session:changed", log::display("status", status_name(s.status)),
           log::flag("device", s.device_registered));
  // Without an app the change is only logged.
  if (session.app) session.app->emit_text("session:changed", serialize_session_state(s));
}

}  // namespace vyx
