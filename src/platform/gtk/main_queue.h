// Work handed to the GTK main thread from any thread.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace vyx::platform::gtk {

class MainQueue {
 public:
  // The constructing thread is the main thread: the one that will run the GTK loop. The
  // destructor runs there too, with the releases that came after close().
  MainQueue();
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  bool on_main_thread() const noexcept { return std::this_thread::get_id() == main_; }

  // Starts delivering: what was posted before runs on the next loop iteration.
  void open();
  // Drops what is still queued (their waiters see the loop as stopped), runs the releases, and
  // refuses later posts. Main thread only.
  void close();

  // Runs fn on the main thread later. Answers false, dropping fn, once the queue is closed.
  bool post(std::function<void()> fn);

  // Runs fn on the main thread later, as post does, and never drops it: close() runs what is
  // queued, and what comes after close() runs when the queue is destroyed (on the main thread,
  // after the rest of the program has stopped). For releasing what may only go there.
  void release_on_main(std::function<void()> fn);

  // Runs fn on the main thread and answers its result: at once when called there, otherwise
  // the caller waits. Nothing when the loop stopped before fn could run.
  template <class F>
  std::optional<std::invoke_result_t<F&>> call(F fn) {
    using R = std::invoke_result_t<F&>;
    if (on_main_thread()) return std::optional<R>(fn());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    // The job holds the only reference: dropping it unrun breaks the promise, which wakes us.
    if (!post([promise = std::move(promise), fn = std::move(fn)]() mutable {
          promise->set_value(fn());
        })) {
      return std::nullopt;
    }
    try {
      return std::optional<R>(future.get());
    } catch (const std::future_error&) {  // dropped by close(): broken promise
      return std::nullopt;
    }
  }

 private:
  static int drain_cb(void* self);
  void schedule_locked();
  void drain();

  enum class State { Waiting, Open, Closed };
  const std::thread::id main_;
  std::mutex mu_;
  std::deque<std::function<void()>> jobs_;
  std::deque<std::function<void()>> releases_;
  State state_ = State::Waiting;
  unsigned source_ = 0;  // the idle source that will drain, 0 when none is pending
};

// Shared ownership of an object that may only be deleted on the main thread: the last owner
// deletes it there, or hands the delete to it from any other thread. Once the loop is gone the
// delete waits for the queue's end rather than touching the object off the main thread.
template <class T>
std::shared_ptr<T> owned_on_main(MainQueue& queue, T* object) {
  return std::shared_ptr<T>(object, [&queue](T* p) {
    if (queue.on_main_thread()) {
      delete p;
    } else {
      queue.release_on_main([p] { delete p; });
    }
  });
}

}  // namespace vyx::platform::gtk
