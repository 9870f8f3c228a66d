#include "runtime/stop_signal.h"

namespace vyx {

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this != &other) {
    fire();
    st_ = std::move(other.st_);
  }
  return *this;
}

StopSender::~StopSender() {
  fire();
}

void StopSender::fire() {
  if (!st_) return;
  std::function<void()> last_word;
  {
    std::lock_guard lock(st_->mu);
    st_->stopped = true;
    last_word = std::move(st_->last_word);
    st_->last_word = nullptr;
  }
  // Outside the lock: the task can say nothing more, so the word is its last one anyway.
  if (last_word) last_word();
  st_->channel.close();
  st_.reset();
}

Task<void> StopReceiver::wait() {
  if (!st_) co_return;
  // Nothing is ever sent: the receive completes only when the channel closes.
  co_await st_->channel.async_receive(asio::as_tuple(asio::use_awaitable));
}

bool StopReceiver::stopped() const {
  if (!st_) return true;
  std::lock_guard lock(st_->mu);
  return st_->stopped;
}

std::pair<StopSender, StopReceiver> make_stop_signal(asio::any_io_executor executor) {
  auto st = std::make_shared<detail::StopState>(std::move(executor));
  return {StopSender(st), StopReceiver(st)};
}

}  // namespace vyx
