// The one session record of the process: who is signed in, and in which state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/mod.h"
#include "runtime/async_mutex.h"
#include "runtime/stop_signal.h"
#include "session/vault.h"

namespace vyx {

class App;

enum class SessionStatus : std::uint8_t { None, PendingEmail, Active, Locked };

// "none", "pending_email", "active", "locked"
std::string_view status_text(SessionStatus status);
// None, PendingEmail, Active, Locked (log lines)
std::string_view status_name(SessionStatus status);

struct SessionUser {
  std::string uid;
  std::string email;
  std::string state;
  std::int64_t level = 0;
  bool otp = false;
  std::string role;
  bool operator==(const SessionUser&) const = default;
};

struct SessionInner {
  std::optional<SessionUser> user;
  SessionStatus status = SessionStatus::None;
  std::uint64_t sign_ins = 0;  // sessions established so far
};

// What the private stream task is started with.
struct StreamStart {
  std::string url;
  std::string cookie;
  std::string user_agent;
  StopReceiver stop;
};
using StreamStarter = std::function<void(StreamStart)>;

// The session's mutex. Its holders may wait for the credential store under it (snapshots, the
// loss step), so an HTTP engine thread, which drives every transfer of its client, never takes
// it; such locks are counted, for the tests.
class SessionMutex {
 public:
  void lock();
  bool try_lock();
  void unlock() { mu_.unlock(); }
  int engine_thread_locks() const { return engine_thread_locks_.load(); }

 private:
  std::mutex mu_;
  std::atomic<int> engine_thread_locks_{0};
};

struct Session {
  std::shared_ptr<NetState> net;
  std::unique_ptr<Vault> vault;
  std::shared_ptr<WsStopSlot> ws_stop = std::make_shared<WsStopSlot>();
  mutable SessionMutex mu;  // guards inner
  SessionInner inner;
  // Held by each transition (sign-in, PIN sign-in, device registration, sign-out, lock, session
  // loss) from its first step to its last, so that they run one after another in the order they
  // came: the status, the stream and the cookie jar then always belong to one session. Only
  // transitions take it; whoever only reads the session never waits for it.
  AsyncMutex transitions;
  App* app = nullptr;          // the application outlives its records; used to send events
  StreamStarter start_stream;  // starts the private stream task, detached
};

struct SessionState {
  SessionStatus status = SessionStatus::None;
  std::optional<std::string> uid;
  std::optional<std::string> email;
  bool device_registered = false;
  bool bio_unlock = false;
};

SessionStatus session_status(const Session& session);
// Reads the vault while holding the session's lock, so snapshots are ordered with changes.
SessionState current_session_state(const Session& session);
// Compact JSON, keys in field order: status, uid, email, deviceRegistered, bioUnlock.
std::string serialize_session_state(const SessionState& state);
// Logs "session:changed" and sends the snapshot to every window.
void emit_session_changed(const Session& session);

}  // namespace vyx
