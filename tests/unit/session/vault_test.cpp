/*
 * Tests for the credential-manager vault, which keeps a device id, token and email as three store
 * entries, and for the fake vault that other tests use. The typed VaultContract suite runs against
 * an in-memory store kind whose handles all share one backing map, so each handle sees what
 * another wrote. The other tests use a MemoryCredentialStore that records each get, set and remove
 * as text. This lets them assert the exact order and count of store calls for load, save and
 * clear, and where those calls stop on failure.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log/log_testing.h"
#include "session/vault.h"
#include "support/fake_vault.h"
#include "support/memory_credential_store.h"
#include "support/vault_contract.h"

namespace vyx::testing {
namespace {

using Calls = std::vector<std::string>;

// A store handle over entries shared with the other handles of the same test.
class SharedStore final : public platform::CredentialStore {
 public:
  explicit SharedStore(std::shared_ptr<MemoryCredentialStore> backing)
      : backing_(std::move(backing)) {}
  Result<std::optional<std::string>> get(std::string_view entry) override {
    return backing_->get(entry);
  }
  Status set(std::string_view entry, std::string_view secret) override {
    return backing_->set(entry, secret);
  }
  Status remove(std::string_view entry) override { return backing_->remove(entry); }

 private:
  // Shared with the MemoryStoreKind that opened this handle and with every other handle it opened.
  std::shared_ptr<MemoryCredentialStore> backing_;
};

// Store kind plugged into VaultContract. open() returns a fresh handle over the same backing each
// time, write_elsewhere changes an entry without going through any handle, and unavailable()
// always returns nullopt.
class MemoryStoreKind {
 public:
  std::optional<std::string> unavailable() { return std::nullopt; }
  std::unique_ptr<platform::CredentialStore> open() {
    return std::make_unique<SharedStore>(backing_);
  }
  void write_elsewhere(std::string_view entry, std::string_view value) {
    backing_->put(entry, std::string(value));
  }

 private:
  std::shared_ptr<MemoryCredentialStore> backing_ = std::make_shared<MemoryCredentialStore>();
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, VaultContract, ::testing::Types<MemoryStoreKind>);

TEST(CredentialManagerVault, LoadStopsReadingAtTheFirstMissingOrEmptyValue) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    Calls reads;
  } cases[] = {
      {"nothing stored", {}, {"get device_uid"}},
      {"only the id", {{"device_uid", "u"}}, {"get device_uid", "get device_token"}},
      {"empty id",
       {{"device_uid", ""}, {"device_token", "t"}, {"device_email", "e"}},
       {"get device_uid", "get device_token"}},
      {"all three",
       {{"device_uid", "u"}, {"device_token", "t"}, {"device_email", "e"}},
       {"get device_uid", "get device_token", "get device_email"}},
  };
  // The expected read lists show that a missing id ends loading after one read, while an empty id
  // still costs the token read before the email is skipped. Only a full set reads all three
  // entries.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCredentialStore store;
    for (const auto& [entry, value] : c.entries) store.put(entry, value);
    CredentialManagerVault vault(store);
    (void)vault.load();
    EXPECT_EQ(store.calls(), c.reads);
  }
}

TEST(CredentialManagerVault, AnUnreadableStoreCountsAsNoDeviceAndIsLogged) {
  MemoryCredentialStore store;
  store.put("device_uid", "u");
  store.put("device_token", "t");
  store.fail_reads("bus unreachable");
  CredentialManagerVault vault(store);
  log::CaptureLogs logs;

  // One failed read makes load return no credentials at all, even though id and token are stored.
  // Loading stops after that first read and logs one warning naming the entry and the store's
  // error text.
  EXPECT_EQ(vault.load(), std::nullopt);
  EXPECT_EQ(store.calls(), (Calls{"get device_uid"}));
  EXPECT_EQ(logs.entries(), (Calls{" WARN vyx_wallet_desktop_lib::session: kimlik deposu "
                                   "okunamadı entry=\"device_uid\" error=bus unreachable"}));
}

TEST(CredentialManagerVault, SaveEndsAtTheFirstRefusedEntryWithTheStoreText) {
  const struct {
    const char* refused;
    Calls calls;
    std::optional<std::string> uid, token, email;
  } cases[] = {
      {"device_uid", {"set device_uid"}, "old-u", "old-t", "old-e"},
      {"device_token", {"set device_uid", "set device_token"}, "new-u", "old-t", "old-e"},
      {"device_email",
       {"set device_uid", "set device_token", "set device_email"},
       "new-u",
       "new-t",
       "old-e"},
  };
  // Entries are written in the order id, token, email. When one set is refused, save stops there
  // and reports the store's text unchanged. Earlier entries keep their new values and later ones
  // their old values; for example, a refused token leaves new-u, old-t, old-e.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    MemoryCredentialStore store;
    store.put("device_uid", "old-u");
    store.put("device_token", "old-t");
    store.put("device_email", "old-e");
    store.fail_set_at(c.refused, "access denied");
    CredentialManagerVault vault(store);

    auto saved = vault.save({"new-u", "new-t", "new-e"});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "access denied");
    EXPECT_EQ(store.calls(), c.calls);
    EXPECT_EQ(store.entry("device_uid"), c.uid);
    EXPECT_EQ(store.entry("device_token"), c.token);
    EXPECT_EQ(store.entry("device_email"), c.email);
  }
}

TEST(CredentialManagerVault, OverlongValueIsRefusedBeforeItsEntryIsWritten) {
  MemoryCredentialStore store;
  CredentialManagerVault vault(store);
  // The email is 1281 code units against a limit of 1280. Id and token are already written when
  // the email is refused, and no set call is ever made for the email.
  auto saved = vault.save({"u", "t", std::string(1281, 'e')});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "device_email: value too long (1281 UTF-16 code units, at most 1280)");
  EXPECT_EQ(store.calls(), (Calls{"set device_uid", "set device_token"}));
}

TEST(CredentialManagerVault, ClearTriesEveryEntryAndSwallowsFailures) {
  MemoryCredentialStore store;
  store.put("device_uid", "u");
  store.fail_reads("bus unreachable");
  CredentialManagerVault vault(store);
  // Every entry gets a remove call in fixed order. clear returns nothing, so a failure can neither
  // stop it nor be reported by it.
  vault.clear();
  EXPECT_EQ(store.calls(),
            (Calls{"remove device_uid", "remove device_token", "remove device_email"}));
}

// The fake applies the real rules (a missing email loads as empty, the length limit) and adds a
// load counter and a configurable save failure.
TEST(FakeVault, KeepsItsTestHooksOverTheRealRules) {
  FakeVault vault;
  vault.set_entry("device_uid", "u");
  vault.set_entry("device_token", "t");
  EXPECT_EQ(vault.load(), (DeviceCredentials{"u", "t", ""}));
  EXPECT_EQ(vault.load_calls(), 1);

  vault.fail_save_at = "device_email";
  vault.fail_text = "no room";
  auto saved = vault.save({"u2", "t2", "e2"});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "no room");
  // Save stopped at the email, so the id already holds its new value, and the email, never set
  // before, is still absent.
  EXPECT_EQ(vault.entry("device_uid"), "u2");
  EXPECT_EQ(vault.entry("device_email"), std::nullopt);

  vault.fail_save_at.reset();
  // A 1281-unit token is refused even with no failure configured.
  EXPECT_FALSE(vault.save({"u3", std::string(1281, 't'), ""}).ok());
  vault.clear();
  EXPECT_EQ(vault.entry("device_uid"), std::nullopt);
}

}  // namespace
}  // namespace vyx::testing
