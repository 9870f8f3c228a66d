// The vault of the command tests: the real vault rules over a credential store in memory, with
// the entries' raw values exposed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "session/vault.h"
#include "support/memory_credential_store.h"

namespace vyx::testing {

class FakeVault : public Vault {
 public:
  std::optional<DeviceCredentials> load() override;
  Status save(const DeviceCredentials& credentials) override;
  void clear() override;
  std::string_view backend_name() const override { return vault_.backend_name(); }

  // Raw entries ("device_uid", "device_token", "device_email").
  void set_entry(const std::string& name, const std::string& value);
  std::optional<std::string> entry(const std::string& name) const;
  // Makes save fail at this entry with the given text. Set them before the save starts.
  std::optional<std::string> fail_save_at;
  std::string fail_text = "store refused";
  int load_calls() const { return load_calls_.load(); }
  // The next `count` loads each wait until release_loads(), as a credential store that hangs
  // (at most a hang deadline, should nothing release them).
  void hold_loads(int count);
  void release_loads();
  // Held loads begun so far.
  int held_loads_started() const { return held_started_.load(); }
  // Loads, saves and clears made on an HTTP engine thread, which must not block.
  int engine_thread_calls() const { return engine_thread_calls_.load(); }

  MemoryCredentialStore& store() { return store_; }

 private:
  MemoryCredentialStore store_;
  CredentialManagerVault vault_{store_};
  std::atomic<int> load_calls_{0};
  std::atomic<int> engine_thread_calls_{0};
  std::atomic<int> held_left_{0};
  std::atomic<int> held_started_{0};
  std::mutex hold_mu_;
  std::condition_variable hold_cv_;
  bool released_ = false;
  void note_thread();
};

}  // namespace vyx::testing
