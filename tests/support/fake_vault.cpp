#include "support/fake_vault.h"

#include <thread>

#include "net/http_engine.h"

namespace vyx::testing {

void FakeVault::note_thread() {
  if (HttpEngine::on_engine_thread()) ++engine_thread_calls_;
}

void FakeVault::slow_down_loads(int count, std::chrono::milliseconds delay) {
  slow_ms_ = delay.count();
  slow_left_ = count;
}

std::optional<DeviceCredentials> FakeVault::load() {
  note_thread();
  ++load_calls_;
  if (slow_left_.fetch_sub(1) > 0) {
    ++slow_started_;
    std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms_.load()));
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
