// The HTTP engines of one HTTP layer: the current client's, and those of clients that
// reset_client replaced and that may still be finishing requests. A coroutine waiting on a
// transfer holds its client, whose engine holds that coroutine's completion, so an engine with
// requests under way never goes by itself: shutdown stops them all here, while the runtime their
// coroutines belong to is still there.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vyx {

class EngineRegistry {
 public:
  // One engine thread. The thread calls ended() as the last thing it does, after letting go of
  // its engine.
  class Entry {
   public:
    explicit Entry(std::function<void()> stop) : stop_(std::move(stop)) {}
    void ended();

   private:
    friend class EngineRegistry;
    void wait_ended();

    const std::function<void()> stop_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool ended_ = false;  // guarded by mu_
  };

  // Enters an engine with the way to stop it. Null once stop_all has begun: that engine must
  // take no work.
  std::shared_ptr<Entry> enter(std::function<void()> stop);

  // Stops every engine entered and waits until each thread has ended. Engines made later are
  // refused.
  void stop_all();

 private:
  std::mutex mu_;
  bool closed_ = false;                        // guarded by mu_
  std::vector<std::weak_ptr<Entry>> entries_;  // guarded by mu_
};

}  // namespace vyx
