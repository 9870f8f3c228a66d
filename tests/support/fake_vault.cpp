#include "support/fake_vault.h"

#include "net/http_engine.h"

namespace vyx::testing {

void FakeVault::note_thread() {
  if (HttpEngine::on_engine_thread()) ++engine_thread_calls_;
}

std::optional<DeviceCredentials> FakeVault::load() {
  note_thread();
  ++load_calls_;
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
