// The OS credential store, entry by entry, under the application's service name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vyx::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret of the entry; none when the entry does not exist; an error text when the store
  // cannot be reached or read.
  virtual Result<std::optional<std::string>> get(std::string_view entry) = 0;
  // Creates or overwrites the entry's secret.
  virtual Status set(std::string_view entry, std::string_view secret) = 0;
  // Removes the entry; removing a missing entry is no error.
  virtual Status remove(std::string_view entry) = 0;
};

// A store that is not there: every read and write fails with the same text.
class UnavailableCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view) override {
    return Err("credential store unavailable");
  }
  Status set(std::string_view, std::string_view) override {
    return Err("credential store unavailable");
  }
  Status remove(std::string_view) override { return Err("credential store unavailable"); }
};

}  // namespace vyx::platform
