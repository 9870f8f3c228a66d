#include "runtime/runtime.h"

#include "log/log.h"

namespace vyx {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : io_(), work_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() {
  shutdown();
}

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  stopping_.request_stop();
  work_.reset();
  io_.stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  blocking_.stop();
  blocking_.join();
  // What is still queued, or waiting on a timer, goes now, while the records it holds are all
  // there, rather than from the runtime's destructor. A blocking job's caller is unwound
  // through the worker pool, so that one goes last.
  blocking_.drop_pending();
  io_.drop_pending();
}

void Runtime::on_detached_done(std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    VYX_ERROR(log::target::root, "görev hata ile bitti", log::display("error", e.what()));
  } catch (...) {
    VYX_ERROR(log::target::root, "görev hata ile bitti", log::display("error", "unknown"));
  }
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace vyx
