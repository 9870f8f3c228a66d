// The shared asynchronous runtime: a worker pool running coroutines, and a blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace vyx {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  // 0 workers means one per hardware thread (at least two).
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 16);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return blocking_; }
  // Asked to stop once shutdown begins, before the blocking pool is joined: a blocking job that
  // may run long (a download) watches it and ends early.
  std::stop_token stop_token() const noexcept { return stopping_.get_token(); }

  // Starts a detached task on the worker pool. An exception that escapes is logged.
  template <class F>
  void spawn(F&& make_task) {
    asio::co_spawn(io_, std::forward<F>(make_task), &Runtime::on_detached_done);
  }

  // Runs a blocking function on the blocking pool and resumes the caller with its result; an
  // exception of the function is rethrown in the caller.
  //
  // g++ 12 may destroy twice a lambda with owning captures (or a braced aggregate) that is
  // built inside a co_await expression: callers name such a function in a variable first and
  // move it in, as done here.
  template <class F>
  static Task<std::invoke_result_t<F&>> run_blocking(asio::thread_pool& pool, F fn) {
    using R = std::invoke_result_t<F&>;
    auto work = [fn = std::move(fn)]() mutable -> Task<R> { co_return fn(); };
    co_return co_await asio::co_spawn(pool, std::move(work), asio::use_awaitable);
  }
  template <class F>
  Task<std::invoke_result_t<F&>> run_blocking(F fn) {
    return run_blocking(blocking_, std::move(fn));
  }

  // Asks the stop token, stops the worker pool and joins every thread; pending tasks are dropped
  // here, on the caller's thread. No other thread may still hand work to the pool by then (the HTTP
  // engines are stopped first).
  void shutdown();

 private:
  // Contexts whose handlers can be destroyed before the context itself goes.
  class IoContext : public asio::io_context {
   public:
    void drop_pending() { shutdown(); }
  };
  class BlockingPool : public asio::thread_pool {
   public:
    using asio::thread_pool::thread_pool;
    void drop_pending() { shutdown(); }
  };

  static void on_detached_done(std::exception_ptr error);

  IoContext io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
  BlockingPool blocking_;
  std::stop_source stopping_;
  bool stopped_ = false;
};

// Waits without blocking a thread.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace vyx
