/*
 * Waits a whole number of seconds on an asio steady timer and offers one shared instance.
 */
#include "runtime/delay_timer.h"

namespace vyx {

Task<void> SteadyDelayTimer::wait(std::uint64_t seconds) {
  using Clock = asio::steady_timer::clock_type;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  constexpr auto max_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
  const auto now = Clock::now();
  // Converting a huge count to the clock's ticks would wrap: saturate instead.
  if (seconds >= static_cast<std::uint64_t>(max_seconds) ||
      Clock::time_point::max() - now <= std::chrono::seconds(seconds)) {
    timer.expires_at(Clock::time_point::max());
  } else {
    timer.expires_at(now + std::chrono::seconds(seconds));
  }
  co_await timer.async_wait(asio::use_awaitable);
}

DelayTimer& steady_delay_timer() {
  // Built on first call and shared by every caller.
  static SteadyDelayTimer timer;
  return timer;
}

}  // namespace vyx
