#include "runtime/stop_signal.h"

namespace vyx {

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this != &other) {
    fire();
    ch_ = std::move(other.ch_);
  }
  return *this;
}

StopSender::~StopSender() {
  fire();
}

void StopSender::fire() {
  if (ch_) {
    ch_->close();
    ch_.reset();
  }
}

Task<void> StopReceiver::wait() {
  if (!ch_) co_return;
  // Nothing is ever sent: the receive completes only when the channel closes.
  co_await ch_->async_receive(asio::as_tuple(asio::use_awaitable));
}

bool StopReceiver::stopped() const {
  return !ch_ || !ch_->is_open();
}

std::pair<StopSender, StopReceiver> make_stop_signal(asio::any_io_executor executor) {
  auto ch = std::make_shared<StopSender::Channel>(executor, 0);
  return {StopSender(ch), StopReceiver(ch)};
}

}  // namespace vyx
