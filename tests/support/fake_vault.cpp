#include "support/fake_vault.h"

namespace vyx::testing {

std::optional<DeviceCredentials> FakeVault::load() {
  ++load_calls_;
  return vault_.load();
}

Status FakeVault::save(const DeviceCredentials& credentials) {
  store_.fail_set_at(fail_save_at, fail_text);
  return vault_.save(credentials);
}

void FakeVault::clear() {
  vault_.clear();
}

void FakeVault::set_entry(const std::string& name, const std::string& value) {
  store_.put(name, value);
}

std::optional<std::string> FakeVault::entry(const std::string& name) const {
  return store_.entry(name);
}

}  // namespace vyx::testing
