// Waiting in tests for something another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace vyx::testing {

// A deadline for something that must happen: only a hang or a fault takes this long, also on a
// machine loaded many times over (where starting a helper process alone can take seconds).
inline constexpr std::chrono::milliseconds kHangDeadline = std::chrono::seconds(60);

// Calls `done` until it answers true or `timeout` has passed, sleeping `step` between calls;
// answers whether it did. `done` may also do the work that moves things on (a main-loop
// iteration, say).
template <class F>
bool poll_until(F done, std::chrono::milliseconds timeout = kHangDeadline,
                std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace vyx::testing
