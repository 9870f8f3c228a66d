/*
 * Fake URL opener and notifier: each records what it was given under its mutex unless a test set
 * an error, in which case the call fails and nothing is recorded.
 */
#include "support/fake_link_notify.h"

namespace vyx::testing {

Status FakeUrlOpener::open_url(std::string_view url) {
  std::lock_guard lock(mu_);
  if (error_) return Err(*error_);
  opened_.emplace_back(url);
  return {};
}

std::vector<std::string> FakeUrlOpener::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

void FakeUrlOpener::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  error_ = std::move(error);
}

void FakeNotifier::show(std::string_view title, std::optional<std::string_view> body,
                        platform::NotifyDone done) {
  // Success unless an error is set.
  Status outcome;
  {
    std::lock_guard lock(mu_);
    if (error_) {
      outcome = Err(*error_);
    } else {
      shown_.push_back(
          {std::string(title), body ? std::optional<std::string>(*body) : std::nullopt});
    }
  }
  // The callback runs after the lock is released, so it may call shown() or fail_with() without
  // deadlocking.
  done(std::move(outcome));
}

std::vector<ShownNotification> FakeNotifier::shown() const {
  std::lock_guard lock(mu_);
  return shown_;
}

void FakeNotifier::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  error_ = std::move(error);
}

}  // namespace vyx::testing
