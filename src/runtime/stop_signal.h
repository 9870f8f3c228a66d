// A one-shot stop signal between a task and whoever may stop it. Firing the sender, or dropping
// it, wakes every wait of the receiver.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <memory>

#include "runtime/runtime.h"

namespace vyx {

class StopReceiver;

class StopSender {
 public:
  StopSender() = default;
  StopSender(StopSender&&) noexcept = default;
  StopSender& operator=(StopSender&& other) noexcept;
  ~StopSender();

  void fire();

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_signal(asio::any_io_executor executor);
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  explicit StopSender(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  std::shared_ptr<Channel> ch_;
};

class StopReceiver {
 public:
  StopReceiver() = default;
  // Completes once the sender fired or was dropped.
  Task<void> wait();
  bool stopped() const;

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_signal(asio::any_io_executor executor);
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  explicit StopReceiver(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
  std::shared_ptr<Channel> ch_;
};

std::pair<StopSender, StopReceiver> make_stop_signal(asio::any_io_executor executor);

}  // namespace vyx
