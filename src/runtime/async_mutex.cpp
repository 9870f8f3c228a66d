/*
 * Hands the lock to coroutines one at a time. lock() takes a free lock at once; otherwise it
 * queues a Waiter, and unlock() later posts that waiter's handler to its executor. held_ and
 * waiters_ are guarded by mu_. held_ stays true while ownership passes from one waiter to the
 * next.
 */
#include "runtime/async_mutex.h"

#include <boost/asio/post.hpp>
#include <optional>
#include <utility>

namespace vyx {

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The lock this guard holds is released before it takes over the other guard's.
    if (owner_ != nullptr) owner_->unlock();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() {
  if (owner_ != nullptr) owner_->unlock();
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  {
    std::lock_guard lock(mu_);
    if (!held_) {
      held_ = true;
      co_return Guard(this);
    }
  }
  auto executor = co_await asio::this_coro::executor;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, &executor](asio::any_completion_handler<void()> handler) {
        Waiter waiter{std::move(executor), std::move(handler)};
        std::unique_lock lock(mu_);
        // A held lock queues the waiter, and unlock resumes it with ownership already set.
        if (held_) {
          waiters_.push_back(std::move(waiter));
          return;
        }
        // Let go of since the first look.
        held_ = true;
        lock.unlock();
        resume(std::move(waiter));
      },
      asio::use_awaitable);
  co_return Guard(this);
}

void AsyncMutex::resume(Waiter waiter) {
  // Posting makes the waiter resume on its own executor, never inside the caller of unlock.
  asio::post(waiter.executor,
             [resume = std::move(waiter.resume)]() mutable { std::move(resume)(); });
}

void AsyncMutex::unlock() {
  // Built in place: the handler's move assignment recurses forever in Boost 1.81.
  std::optional<Waiter> next;
  {
    std::lock_guard lock(mu_);
    if (waiters_.empty()) {
      // held_ is cleared only when nobody waits.
      held_ = false;
      return;
    }
    // The lock passes to the first waiter without being free in between.
    next.emplace(std::move(waiters_.front()));
    waiters_.pop_front();
  }
  resume(std::move(*next));
}

std::size_t AsyncMutex::waiting() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

void AsyncMutex::drop_waiters() {
  std::deque<Waiter> dropped;
  {
    std::lock_guard lock(mu_);
    // The taken waiters are destroyed when this function returns, after mu_ is released.
    dropped.swap(waiters_);
  }
}

}  // namespace vyx
