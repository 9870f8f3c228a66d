// Waiting whole seconds on the runtime without blocking a thread. Tasks that wait long get it
// from the application so that tests can drive time themselves.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

namespace vyx {

class DelayTimer {
 public:
  virtual ~DelayTimer() = default;
  // Resumes the caller once `seconds` have passed.
  virtual Task<void> wait(std::uint64_t seconds) = 0;
};

// On the steady clock. A delay beyond what the clock can count waits forever.
class SteadyDelayTimer final : public DelayTimer {
 public:
  Task<void> wait(std::uint64_t seconds) override;
};

// The process's steady timer.
DelayTimer& steady_delay_timer();

}  // namespace vyx
