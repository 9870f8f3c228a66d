// A credential vault in memory, with the entries' raw values exposed for tests.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "vault.h"

namespace vyx::testing {

class FakeVault : public Vault {
 public:
  std::optional<DeviceCredentials> load() override;
  Status save(const DeviceCredentials& credentials) override;
  void clear() override;
  std::string_view backend_name() const override { return kVaultBackendName; }

  // Raw entries ("device_uid", "device_token", "device_email").
  void set_entry(const std::string& name, const std::string& value);
  std::optional<std::string> entry(const std::string& name) const;
  // Makes save fail at this entry with the given text.
  std::optional<std::string> fail_save_at;
  std::string fail_text = "store refused";
  int load_calls() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> entries_;
  int load_calls_ = 0;
};

}  // namespace vyx::testing
