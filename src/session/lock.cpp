/*
 * Records user activity under mu, derives idle time from the monotonic clock and stores the
 * configured limits in atomics.
 */
#include "session/lock.h"

#include <algorithm>

namespace vyx {

void touch_activity(LockState& lock) {
  const auto now = lock.clocks.monotonic();
  {
    std::lock_guard guard(lock.mu);
    lock.last_activity = now;
  }
  // Clearing warned lets a later idle period warn again.
  lock.warned.store(false);
}

std::uint64_t idle_seconds(const LockState& lock) {
  std::chrono::steady_clock::time_point last;
  {
    std::lock_guard guard(lock.mu);
    last = lock.last_activity;
  }
  const auto elapsed = lock.clocks.monotonic() - last;
  // A clock reading earlier than the last activity counts as zero idle.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

void lock_configure(LockState& lock, std::uint64_t idle_minutes,
                    std::optional<std::uint64_t> warn_seconds) {
  // For example, 0 gives 60 seconds, and 3000 is capped at 1440 minutes, giving 86400 seconds.
  const std::uint64_t minutes = idle_minutes == 0 ? 1 : std::min<std::uint64_t>(idle_minutes, 1440);
  lock.idle_secs.store(60 * minutes);
  // Out-of-range warnings are clamped, so 2 becomes 5.
  lock.warn_secs.store(warn_seconds ? std::clamp<std::uint64_t>(*warn_seconds, 5, 600)
                                    : kDefaultWarnSecs);
}

}  // namespace vyx
