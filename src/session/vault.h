// The device credential vault: the device id, token and e-mail kept between runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/credential_store.h"

namespace vyx {

struct DeviceCredentials {
  std::string uid;
  std::string token;
  std::string email;
  bool operator==(const DeviceCredentials&) const = default;
};

class Vault {
 public:
  virtual ~Vault() = default;
  // The stored credentials, or none. Never fails: an unreadable store reads as none.
  virtual std::optional<DeviceCredentials> load() = 0;
  // Writes the entries in order; the first failure ends the save with the store's error text.
  virtual Status save(const DeviceCredentials& credentials) = 0;
  // Removes every entry; failures are swallowed.
  virtual void clear() = 0;
  virtual std::string_view backend_name() const = 0;
};

inline constexpr std::string_view kVaultBackendName = "credential-manager";

// The entries of the credential store, in the order save and clear walk them.
inline constexpr std::string_view kVaultUidEntry = "device_uid";
inline constexpr std::string_view kVaultTokenEntry = "device_token";
inline constexpr std::string_view kVaultEmailEntry = "device_email";

// The longest value one entry takes, in UTF-16 code units: the 2,560-byte blob of a Windows
// credential. Kept on every platform so a registration that works on one works on all.
inline constexpr std::size_t kVaultMaxValueUnits = 1280;

// The vault over the OS credential store: one entry per value, nothing cached, every operation
// goes to the store afresh. The store must outlive the vault.
class CredentialManagerVault final : public Vault {
 public:
  explicit CredentialManagerVault(platform::CredentialStore& store) : store_(store) {}

  std::optional<DeviceCredentials> load() override;
  Status save(const DeviceCredentials& credentials) override;
  void clear() override;
  std::string_view backend_name() const override { return kVaultBackendName; }

 private:
  // The entry's text; a missing entry and a store failure are both none.
  std::optional<std::string> get(std::string_view entry);

  platform::CredentialStore& store_;
};

}  // namespace vyx
