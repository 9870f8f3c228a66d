// A credential store in memory, with the raw entries and injected failures exposed for tests.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.h"

namespace vyx::testing {

class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view entry) override;
  Status set(std::string_view entry, std::string_view secret) override;
  Status remove(std::string_view entry) override;

  // Raw entries, bypassing the injected failures.
  void put(std::string_view entry, std::string value);
  std::optional<std::string> entry(std::string_view entry) const;
  std::size_t size() const;
  // Every get, set and remove so far, as "get device_uid", "set device_token", ...
  std::vector<std::string> calls() const;

  // Makes set of this entry fail with the text; none lets every set through again.
  void fail_set_at(std::optional<std::string> entry, std::string text = "store refused");
  // Makes every get and remove fail with the text (a store that cannot be reached); none heals it.
  void fail_reads(std::optional<std::string> text);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::optional<std::string> fail_set_entry_;
  std::string fail_set_text_;
  std::optional<std::string> fail_reads_text_;
  std::vector<std::string> calls_;
};

}  // namespace vyx::testing
