/*
 * Wraps the real vault over an in-memory store, counting loads and engine-thread calls and
 * optionally parking loads.
 */
#include "support/fake_vault.h"

#include "net/http_engine.h"
#include "support/poll.h"

namespace vyx::testing {

void FakeVault::note_thread() {
  if (HttpEngine::on_engine_thread()) ++engine_thread_calls_;
}

void FakeVault::hold_loads(int count) {
  {
    std::lock_guard lock(hold_mu_);
    // released_ is cleared before the count is armed, so a load that consumes the count waits.
    released_ = false;
  }
  held_left_ = count;
}

void FakeVault::release_loads() {
  {
    std::lock_guard lock(hold_mu_);
    released_ = true;
  }
  hold_cv_.notify_all();
}

std::optional<DeviceCredentials> FakeVault::load() {
  note_thread();
  ++load_calls_;
  // fetch_sub returns the prior value: after hold_loads(2), loads see 2 and 1 and wait, the third
  // sees 0 and passes.
  if (held_left_.fetch_sub(1) > 0) {
    ++held_started_;
    std::unique_lock lock(hold_mu_);
    hold_cv_.wait_for(lock, kHangDeadline, [&] { return released_; });
  }
  return vault_.load();
}

Status FakeVault::save(const DeviceCredentials& credentials) {
  note_thread();
  store_.fail_set_at(fail_save_at, fail_text);
  return vault_.save(credentials);
}

void FakeVault::clear() {
  note_thread();
  vault_.clear();
}

void FakeVault::set_entry(const std::string& name, const std::string& value) {
  store_.put(name, value);
}

std::optional<std::string> FakeVault::entry(const std::string& name) const {
  return store_.entry(name);
}

}  // namespace vyx::testing
