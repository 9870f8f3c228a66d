/*
 * Stands in for a delay timer whose clock moves only through advance. Each wait records a deadline
 * and an arrival number with a callback that posts the coroutine's completion to its executor;
 * advance moves the clock, takes the due waiters out under the lock and resumes them outside it.
 */
#include "support/manual_delay_timer.h"

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <limits>
#include <memory>

namespace vyx::testing {

ManualDelayTimer::~ManualDelayTimer() {
  drop_all();
}

Task<void> ManualDelayTimer::wait(std::uint64_t seconds) {
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
      [this, seconds](auto handler) {
        using Handler = decltype(handler);
        auto executor = asio::get_associated_executor(handler);
        // std::function needs a copyable callable, so the move-only handler is shared instead.
        auto shared = std::make_shared<Handler>(std::move(handler));
        std::lock_guard lock(mu_);
        // Deadlines saturate: with now_ at 10, a wait of the largest value is due at the maximum
        // instead of wrapping past zero.
        const std::uint64_t due = seconds > std::numeric_limits<std::uint64_t>::max() - now_
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : now_ + seconds;
        waiters_.push_back({due, next_order_++, [executor, shared] {
                              // Posting rather than invoking keeps the resumed coroutine off
                              // advance's call stack.
                              asio::post(executor, [shared] { (*shared)(); });
                            }});
      },
      asio::use_awaitable);
}

void ManualDelayTimer::advance(std::chrono::seconds by) {
  std::vector<Waiter> due;
  {
    std::lock_guard lock(mu_);
    now_ += static_cast<std::uint64_t>(by.count());
    auto split = std::stable_partition(waiters_.begin(), waiters_.end(),
                                       [&](const Waiter& w) { return w.due > now_; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(waiters_.end()));
    waiters_.erase(split, waiters_.end());
  }
  std::sort(due.begin(), due.end(), [](const Waiter& a, const Waiter& b) {
    // Equal deadlines keep arrival order: waits of 5 then 3 seconds, advanced by 5, resume the 3
    // first.
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  for (auto& w : due) w.resume();
}

std::size_t ManualDelayTimer::waiting() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

void ManualDelayTimer::drop_all() {
  std::vector<Waiter> dropped;
  {
    std::lock_guard lock(mu_);
    // The waiters are destroyed after the lock is released, when dropped leaves scope.
    dropped.swap(waiters_);
  }
  // Destroying the handlers destroys the suspended coroutines with them.
}

}  // namespace vyx::testing
