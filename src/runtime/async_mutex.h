// A lock for coroutines: who asks for it while it is held waits without blocking a thread, and
// the waiters get it one after another in the order they asked.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "runtime/runtime.h"

namespace vyx {

class AsyncMutex {
 public:
  // Holds the lock until it goes (or is moved from).
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    AsyncMutex* owner_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Completes once the lock is the caller's. A waiter resumes on its own executor.
  Task<Guard> lock();
  // How many callers wait for the lock now; tests order themselves by it.
  std::size_t waiting() const;
  // Destroys the coroutines still waiting, without resuming them. Only once nothing runs them
  // any more (the runtime has stopped): they may hold the record the lock belongs to.
  void drop_waiters();

 private:
  struct Waiter {
    asio::any_io_executor executor;  // where the waiter resumes
    asio::any_completion_handler<void()> resume;
  };
  static void resume(Waiter waiter);
  void unlock();

  mutable std::mutex mu_;
  bool held_ = false;
  std::deque<Waiter> waiters_;
};

}  // namespace vyx
