#include "support/fake_vault.h"

namespace vyx::testing {

std::optional<DeviceCredentials> FakeVault::load() {
  std::lock_guard lock(mu_);
  ++load_calls_;
  auto uid = entries_.find("device_uid");
  if (uid == entries_.end()) return std::nullopt;
  auto token = entries_.find("device_token");
  if (token == entries_.end()) return std::nullopt;
  if (uid->second.empty() || token->second.empty()) return std::nullopt;
  auto email = entries_.find("device_email");
  return DeviceCredentials{uid->second, token->second,
                           email == entries_.end() ? std::string() : email->second};
}

Status FakeVault::save(const DeviceCredentials& c) {
  std::lock_guard lock(mu_);
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"device_uid", c.uid},
                                    {"device_token", c.token},
                                    {"device_email", c.email}}) {
    if (fail_save_at && *fail_save_at == name) return Err(fail_text);
    entries_[name] = value;
  }
  return {};
}

void FakeVault::clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

void FakeVault::set_entry(const std::string& name, const std::string& value) {
  std::lock_guard lock(mu_);
  entries_[name] = value;
}

std::optional<std::string> FakeVault::entry(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

int FakeVault::load_calls() const {
  std::lock_guard lock(mu_);
  return load_calls_;
}

}  // namespace vyx::testing
