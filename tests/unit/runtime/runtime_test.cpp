#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace vyx {
namespace {

// Runs one task on a fresh runtime and waits for it.
template <class F>
void run_task(Runtime& runtime, F make_task) {
  std::promise<void> done;
  runtime.spawn([&]() -> Task<void> {
    co_await make_task();
    done.set_value();
  });
  done.get_future().get();
}

TEST(RunBlocking, RunsOnThePoolAndHandsBackValuesAndErrors) {
  Runtime runtime(2, 2);
  auto owned = std::make_shared<std::string>(200, 'x');
  const auto caller = std::this_thread::get_id();
  std::thread::id worker;
  std::string text;
  std::string error;
  bool void_ran = false;
  run_task(runtime, [&]() -> Task<void> {
    // Owning captures, named before the co_await (see run_blocking).
    auto measure = [owned, &worker] {
      worker = std::this_thread::get_id();
      return *owned + "!";
    };
    text = co_await runtime.run_blocking(std::move(measure));
    auto mark = [owned, &void_ran] { void_ran = !owned->empty(); };
    co_await runtime.run_blocking(std::move(mark));
    auto fail = [owned]() -> int { throw std::runtime_error("disk gone"); };
    try {
      co_await runtime.run_blocking(std::move(fail));
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  EXPECT_EQ(text, std::string(200, 'x') + "!");
  EXPECT_NE(worker, caller);
  EXPECT_TRUE(void_ran);
  EXPECT_EQ(error, "disk gone");
  // Once both pools are joined, every copy of the capture is gone again, each exactly once.
  runtime.shutdown();
  EXPECT_EQ(owned.use_count(), 1);
}

// A long blocking job that watches the stop token does not hold up the way out.
TEST(RuntimeShutdown, AsksTheStopTokenBeforeJoiningTheBlockingPool) {
  Runtime runtime(1, 1);
  std::promise<void> running;
  std::atomic<bool> saw_stop{false};
  asio::post(runtime.blocking_pool(), [&, stop = runtime.stop_token()] {
    running.set_value();
    // A deadline for a hang: without the stop the join below waits for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    saw_stop = stop.stop_requested();
  });
  running.get_future().wait();
  EXPECT_FALSE(runtime.stop_token().stop_requested());
  runtime.shutdown();
  EXPECT_TRUE(saw_stop);
}

}  // namespace
}  // namespace vyx
