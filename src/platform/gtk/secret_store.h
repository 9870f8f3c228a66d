// The credential store on the Secret Service (libsecret): one item per entry in the default
// collection, the secret as UTF-8 text.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/credential_store.h"

namespace vyx::platform::gtk {

// The item schema. Its attributes: "service", "username" (the entry name) and "target" (the entry
// name, a dot and the service, as the Windows credential's target name).
inline constexpr const char* kSecretSchemaName = "com.vyx.wallet.desktop.Credential";

struct SecretStoreOptions {
  std::string service;  // the application id
  // Where new items go: an alias ("default") or a collection's D-Bus object path.
  std::string collection = "default";
  // A locked or missing keyring answers a write with a password prompt that may never be seen:
  // each call is cancelled after this long.
  std::chrono::milliseconds timeout = std::chrono::seconds(5);
};

// Every call may come from any thread and waits for its answer on a private main context, so it
// neither needs nor disturbs the GTK main loop. A locked keyring reads as no entry when no unlock
// prompt can show, and fails at the time-out while one waits on screen.
class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(SecretStoreOptions options = {});

  Result<std::optional<std::string>> get(std::string_view entry) override;
  Status set(std::string_view entry, std::string_view secret) override;
  Status remove(std::string_view entry) override;

 private:
  SecretStoreOptions options_;
};

std::unique_ptr<CredentialStore> make_secret_service_store(std::string service);

}  // namespace vyx::platform::gtk
