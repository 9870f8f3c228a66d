// The activity clock and the limits of the inactivity lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace vyx {

inline constexpr std::uint64_t kDefaultIdleSecs = 2100;
inline constexpr std::uint64_t kDefaultWarnSecs = 60;

struct LockState {
  explicit LockState(Clocks c = {}) : clocks(std::move(c)), last_activity(clocks.monotonic()) {}

  const Clocks clocks;
  std::atomic<std::uint64_t> idle_secs{kDefaultIdleSecs};
  std::atomic<std::uint64_t> warn_secs{kDefaultWarnSecs};
  mutable std::mutex mu;
  std::chrono::steady_clock::time_point last_activity;  // under mu
  std::atomic<bool> warned{false};
};

// Marks user activity now and re-arms the idle warning.
void touch_activity(LockState& lock);
// Whole seconds since the last activity.
std::uint64_t idle_seconds(const LockState& lock);
// idle = 60 x (1 when 0, else at most 1440) minutes; warn = 60 when absent, else 5..600.
void lock_configure(LockState& lock, std::uint64_t idle_minutes,
                    std::optional<std::uint64_t> warn_seconds);

}  // namespace vyx
