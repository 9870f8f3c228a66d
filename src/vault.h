// The device credential vault: the device id, token and e-mail kept between runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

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

}  // namespace vyx
