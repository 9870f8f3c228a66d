// Waiting in tests for something another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace vyx::testing {

// Calls `done` until it answers true or `timeout` has passed, sleeping `step` between calls;
// answers whether it did. `done` may also do the work that moves things on (a main-loop
// iteration, say).
template <class F>
bool poll_until(F done, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace vyx::testing
