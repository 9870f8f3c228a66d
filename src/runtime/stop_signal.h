// A one-shot stop signal between a task and whoever may stop it. Firing the sender, or dropping
// it, wakes every wait of the receiver.
//
// What the task tells others goes through its receiver (`unless_stopped`): nothing passes once
// the stop has come, and the task's last word (say, that it is closed) is said by the stop itself
// before firing returns. So whatever the stopper sends after the stop comes after everything the
// task sent.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/runtime.h"

namespace vyx {

class StopReceiver;

namespace detail {

struct StopState {
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  explicit StopState(asio::any_io_executor executor) : channel(std::move(executor), 0) {}

  std::mutex mu;  // held while the task says something, and while the stop comes
  bool stopped = false;
  std::function<void()> last_word;
  Channel channel;  // closed by the stop; nothing is ever sent on it
};

}  // namespace detail

class StopSender {
 public:
  StopSender() = default;
  StopSender(StopSender&&) noexcept = default;
  StopSender& operator=(StopSender&& other) noexcept;
  ~StopSender();

  // Says the task's last word, if it has one, then wakes the task.
  void fire();

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_signal(asio::any_io_executor executor);
  explicit StopSender(std::shared_ptr<detail::StopState> st) : st_(std::move(st)) {}
  std::shared_ptr<detail::StopState> st_;
};

// Copies share the signal.
class StopReceiver {
 public:
  StopReceiver() = default;
  // Completes once the sender fired or was dropped.
  Task<void> wait();
  bool stopped() const;

  // Runs `say` unless the stop has come, and answers whether it ran. A stop that comes meanwhile
  // waits for it: keep it short.
  template <class F>
  bool unless_stopped(F&& say) const {
    if (!st_) return false;
    std::lock_guard lock(st_->mu);
    if (st_->stopped) return false;
    std::forward<F>(say)();
    return true;
  }
  // The same; `last_word` (empty: none) then replaces what the stop says when it comes.
  template <class F>
  bool unless_stopped(F&& say, std::function<void()> last_word) const {
    std::function<void()> replaced;
    if (!st_) return false;
    std::lock_guard lock(st_->mu);
    if (st_->stopped) return false;
    std::forward<F>(say)();
    replaced = std::exchange(st_->last_word, std::move(last_word));
    return true;
  }

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_signal(asio::any_io_executor executor);
  explicit StopReceiver(std::shared_ptr<detail::StopState> st) : st_(std::move(st)) {}
  std::shared_ptr<detail::StopState> st_;
};

std::pair<StopSender, StopReceiver> make_stop_signal(asio::any_io_executor executor);

}  // namespace vyx
