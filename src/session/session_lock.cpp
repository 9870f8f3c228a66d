/*
 * Locks the session on request, after inactivity and after sleep. lock_session runs under the
 * transition lock and keeps the user, unlike sign-out. IdleMonitor remembers the previous tick's
 * monotonic and wall-clock readings and detects sleep from how far each one moved. idle_monitor
 * calls tick on a fixed five-second schedule for as long as it runs.
 */
#include "session/session_lock.h"

#include "app/app.h"
#include "log/log.h"
#include "session/session_auth.h"

namespace vyx {

Task<void> lock_session(Session& session, std::string reason) {
  auto transition = co_await session.transitions.lock();
  // A second lock while already locked emits nothing.
  if (session_status(session) == SessionStatus::Locked) co_return;
  VYX_INFO(log::target::session, "kilit", log::quoted("reason", reason));
  // The server session is deleted while the CSRF token is still held, before reset_client.
  stop_ws(*session.ws_stop);
  co_await delete_server_session(session);
  reset_client(*session.net);
  {
    std::lock_guard lock(session.mu);
    session.inner.status = SessionStatus::Locked;
  }
  if (session.app) session.app->emit("lock:locked", json{{"reason", reason}});
  emit_session_changed(session);
}

IdleMonitor::IdleMonitor(std::shared_ptr<Session> session, std::shared_ptr<LockState> lock)
    : session_(std::move(session)),
      lock_(std::move(lock)),
      last_mono_(lock_->clocks.monotonic()),
      last_wall_(lock_->clocks.unix_now_secs()) {}

Task<void> IdleMonitor::tick() {
  const auto mono_now = lock_->clocks.monotonic();
  const std::uint64_t wall_now = lock_->clocks.unix_now_secs();
  const auto mono_elapsed = mono_now - last_mono_;
  // A backwards monotonic reading counts as 0, and partial seconds are truncated.
  const std::uint64_t mono_d =
      mono_elapsed.count() < 0
          ? 0
          : static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(mono_elapsed).count());
  // A wall clock set backwards counts as 0.
  const std::uint64_t wall_d = wall_now >= last_wall_ ? wall_now - last_wall_ : 0;
  // Both readings are stored before the status check, so time spent signed out or locked is not
  // taken as sleep on the next active tick.
  last_mono_ = mono_now;
  last_wall_ = wall_now;

  const SessionStatus status = session_status(*session_);
  if (status != SessionStatus::PendingEmail && status != SessionStatus::Active) co_return;

  // The wall clock ran more than 60 s ahead of the monotonic clock, for example mono_d 5 and
  // wall_d 70, since 70 > 65.
  if (wall_d > mono_d + SLEEP_SLACK_SECS) {
    VYX_INFO(log::target::lock, "uyku algılandı → kilit", log::unum("wall_d", wall_d),
             log::unum("mono_d", mono_d));
    co_await lock_session(*session_, "sleep");
    co_return;
  }
  const std::uint64_t idle = idle_seconds(*lock_);
  const std::uint64_t limit = lock_->idle_secs.load();
  // With limit 300 and warn_secs 30, an idle time of 270 warns "seconds": 30, and 300 locks. After
  // locking, the activity is touched so the idle count restarts.
  if (idle >= limit) {
    co_await lock_session(*session_, "idle");
    touch_activity(*lock_);
  } else if (idle + lock_->warn_secs.load() >= limit) {
    // exchange lets only the first tick inside the warning window emit.
    if (!lock_->warned.exchange(true) && session_->app) {
      session_->app->emit("lock:idle_warning", json{{"seconds", limit - idle}});
    }
  }
}

Task<void> idle_monitor(std::shared_ptr<Session> session, std::shared_ptr<LockState> lock) {
  IdleMonitor monitor(std::move(session), std::move(lock));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Each deadline adds the interval to the previous one, not to now, so the schedule does not
  // drift. A long tick leaves a deadline already past, and the wait then ends at once.
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    co_await monitor.tick();
    next += IDLE_CHECK_INTERVAL;
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace vyx
