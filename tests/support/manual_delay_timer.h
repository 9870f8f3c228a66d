// A delay timer whose time moves only when the test says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "runtime/delay_timer.h"

namespace vyx::testing {

class ManualDelayTimer final : public DelayTimer {
 public:
  ~ManualDelayTimer() override;

  Task<void> wait(std::uint64_t seconds) override;

  // Moves time on and resumes, in deadline order, every wait whose time has come. The resumed
  // tasks go on on their own executors.
  void advance(std::chrono::seconds by);
  // Waits not resumed yet.
  std::size_t waiting() const;
  // Destroys the waiting tasks without resuming them (before their runtime goes away).
  void drop_all();

 private:
  struct Waiter {
    std::uint64_t due;
    std::uint64_t order;
    std::function<void()> resume;
  };
  mutable std::mutex mu_;
  std::uint64_t now_ = 0;
  std::uint64_t next_order_ = 0;
  std::vector<Waiter> waiters_;
};

}  // namespace vyx::testing
