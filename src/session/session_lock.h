// Locking the session: on request, after inactivity (with one warning), and after sleep.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/runtime.h"
#include "session/lock.h"
#include "session/session.h"

namespace vyx {

inline constexpr std::chrono::seconds IDLE_CHECK_INTERVAL{5};
inline constexpr std::uint64_t SLEEP_SLACK_SECS = 60;

// Ends the server session and the stream, keeps the user, sets "locked"; nothing when already
// locked.
Task<void> lock_session(Session& session, std::string reason);

// One check of the inactivity monitor per tick.
class IdleMonitor {
 public:
  IdleMonitor(std::shared_ptr<Session> session, std::shared_ptr<LockState> lock);
  Task<void> tick();

 private:
  std::shared_ptr<Session> session_;
  std::shared_ptr<LockState> lock_;
  std::chrono::steady_clock::time_point last_mono_;
  std::uint64_t last_wall_;
};

// Runs for the life of the process: a tick at once, then every IDLE_CHECK_INTERVAL.
Task<void> idle_monitor(std::shared_ptr<Session> session, std::shared_ptr<LockState> lock);

}  // namespace vyx
