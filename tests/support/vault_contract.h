// The vault rules as one typed test suite, run against every credential store we have.
//
// A store kind K is default-constructible and provides:
//   std::optional<std::string> unavailable();             why it cannot run here (the test skips)
//   std::unique_ptr<platform::CredentialStore> open();    a new store over this test's entries
//   void write_elsewhere(std::string_view entry, std::string_view value);
//                                                         an entry as an earlier run left it
// and cleans its entries up when destroyed. Instantiate once per binary:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Memory, VaultContract, ::testing::Types<MemoryStoreKind>);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "session/vault.h"

namespace vyx::testing {

template <class Kind>
class VaultContract : public ::testing::Test {
 protected:
  // Skips before opening anything when the kind cannot run here. Otherwise the vault wraps the
  // store by reference, which is why store_ is declared before vault_ and so outlives it.
  void SetUp() override {
    if (auto why = kind_.unavailable()) GTEST_SKIP() << *why;
    store_ = kind_.open();
    vault_ = std::make_unique<CredentialManagerVault>(*store_);
  }

  Vault& vault() { return *vault_; }

  // Writes straight to the store, past the vault's checks; a failed ASSERT only leaves this
  // helper, and the test goes on marked as failed.
  void put(std::string_view entry, std::string_view value) {
    auto written = store_->set(entry, value);
    ASSERT_TRUE(written.ok()) << written.error();
  }
  void remove_all() {
    // Each entry is removed whether or not it exists, so removing an absent one must also succeed.
    for (auto entry : {kVaultUidEntry, kVaultTokenEntry, kVaultEmailEntry}) {
      auto removed = store_->remove(entry);
      ASSERT_TRUE(removed.ok()) << removed.error();
    }
  }
  std::optional<std::string> raw(std::string_view entry) {
    auto value = store_->get(entry);
    EXPECT_TRUE(value.ok()) << value.error();
    // Both an absent entry and a failed read give nullopt; a failed read is also reported by the
    // EXPECT above.
    return value.ok() ? *value : std::nullopt;
  }

  Kind kind_;
  std::unique_ptr<platform::CredentialStore> store_;
  std::unique_ptr<CredentialManagerVault> vault_;
};

TYPED_TEST_SUITE_P(VaultContract);

TYPED_TEST_P(VaultContract, NothingStoredLoadsNoneAndClearIsSilent) {
  EXPECT_EQ(this->vault().load(), std::nullopt);
  // The backend name is the same for every store kind.
  EXPECT_EQ(this->vault().backend_name(), "credential-manager");
  // Clearing an empty store twice must succeed silently and leave load still empty.
  this->vault().clear();
  this->vault().clear();
  EXPECT_EQ(this->vault().load(), std::nullopt);
}

TYPED_TEST_P(VaultContract, LoadNeedsANonEmptyIdAndToken) {
  using Entry = std::optional<std::string>;
  struct Case {
    const char* name;
    Entry uid, token, email;
    std::optional<DeviceCredentials> expected;
  };
  const Case cases[] = {
      {"only the id", "u-1", {}, {}, std::nullopt},
      {"id and token without e-mail", "u-1", "t-1", {}, DeviceCredentials{"u-1", "t-1", ""}},
      {"empty id", "", "t-1", "a@b.c", std::nullopt},
      {"empty token", "u-1", "", "a@b.c", std::nullopt},
      {"token and e-mail without id", {}, "t-1", "a@b.c", std::nullopt},
      {"empty e-mail", "u-1", "t-1", "", DeviceCredentials{"u-1", "t-1", ""}},
      {"all three", "u-1", "t-1", "a@b.c", DeviceCredentials{"u-1", "t-1", "a@b.c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries are wiped before each case so that one case's values cannot leak into the next.
    this->remove_all();
    // A missing optional leaves that entry unwritten, while an empty string writes an empty value.
    // Load treats an empty id or token like a missing one, but turns an empty e-mail into "".
    if (c.uid) this->put(kVaultUidEntry, *c.uid);
    if (c.token) this->put(kVaultTokenEntry, *c.token);
    if (c.email) this->put(kVaultEmailEntry, *c.email);
    EXPECT_EQ(this->vault().load(), c.expected);
  }
}

TYPED_TEST_P(VaultContract, SaveAndLoadKeepTextOutsideAscii) {
  const DeviceCredentials first{"cihaz-ğüşiöç-设备", "tökén-😀-\u00e9-\u05d0",
                                "kullanıcı@örnek.com.tr"};
  auto saved = this->vault().save(first);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(this->vault().load(), first);
  // The raw entries must match byte for byte, so the vault puts each field into the store as
  // given.
  EXPECT_EQ(this->raw(kVaultUidEntry), first.uid);
  EXPECT_EQ(this->raw(kVaultTokenEntry), first.token);
  EXPECT_EQ(this->raw(kVaultEmailEntry), first.email);

  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL and the text after it; a plain literal would end the token
  // at the NUL.
  const DeviceCredentials second{"u-2", "t-2\0after a NUL"s, ""};
  saved = this->vault().save(second);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(this->vault().load(), second);
}

TYPED_TEST_P(VaultContract, ValueLimitCountsUtf16CodeUnits) {
  std::string emoji640;
  for (int i = 0; i < 640; ++i) emoji640 += "😀";  // two units each
  std::string s_cedilla1280;
  for (int i = 0; i < 1280; ++i) s_cedilla1280 += "ş";  // two bytes, one unit each
  const struct {
    const char* name;
    std::string token;
    bool fits;
  } cases[] = {
      {"1280 ASCII", std::string(1280, 'a'), true},
      {"1281 ASCII", std::string(1281, 'a'), false},
      {"640 characters above U+FFFF", emoji640, true},
      {"the same and one ASCII (641 characters)", emoji640 + "a", false},
      {"1280 two-byte characters", s_cedilla1280, true},
  };
  // The limit is 1280 UTF-16 code units, not bytes or characters. 640 emoji take 1280 units and
  // fit, and one more ASCII letter makes 1281 and fails. 1280 copies of ş take 2560 bytes but only
  // 1280 units, so they fit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No clear runs between cases; each save overwrites the previous values.
    auto saved = this->vault().save({"u-1", c.token, "a@b.c"});
    EXPECT_EQ(saved.ok(), c.fits);
    if (c.fits) {
      auto loaded = this->vault().load();
      ASSERT_TRUE(loaded.has_value());
      EXPECT_EQ(loaded->token, c.token);
    } else {
      // A refused save names the over-long field in its error text.
      EXPECT_NE(saved.error().find("device_token"), std::string::npos) << saved.error();
    }
  }
}

TYPED_TEST_P(VaultContract, OverlongTokenFailsAfterTheIdWasWritten) {
  const DeviceCredentials old{"old-uid", "old-token", "old@b.c"};
  ASSERT_TRUE(this->vault().save(old).ok());

  // 1281 ASCII letters are one unit over the limit.
  auto saved = this->vault().save({"new-uid", std::string(1281, 't'), "new@b.c"});
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find("device_token"), std::string::npos) << saved.error();

  // Nothing is rolled back: the new id now stands beside the older token and e-mail.
  EXPECT_EQ(this->raw(kVaultUidEntry), "new-uid");
  EXPECT_EQ(this->raw(kVaultTokenEntry), "old-token");
  EXPECT_EQ(this->raw(kVaultEmailEntry), "old@b.c");
  // The extra parentheses stop the macro from splitting its arguments at the braced initializer's
  // commas. Load accepts the mixed entries because the id and token are both non-empty.
  EXPECT_EQ(this->vault().load(), (DeviceCredentials{"new-uid", "old-token", "old@b.c"}));
}

TYPED_TEST_P(VaultContract, ClearRemovesEveryEntry) {
  ASSERT_TRUE(this->vault().save({"u-1", "t-1", "a@b.c"}).ok());
  this->vault().clear();
  EXPECT_EQ(this->vault().load(), std::nullopt);
  EXPECT_EQ(this->raw(kVaultUidEntry), std::nullopt);
  EXPECT_EQ(this->raw(kVaultTokenEntry), std::nullopt);
  EXPECT_EQ(this->raw(kVaultEmailEntry), std::nullopt);
}

TYPED_TEST_P(VaultContract, ReadsEntriesAnEarlierRunWrote) {
  const DeviceCredentials earlier{"u-ö-1", "t-😀-1", "ayşe@örnek.tr"};
  // The entries are written through the kind, not the fixture's store, and then read back through
  // a newly opened store and vault.
  this->kind_.write_elsewhere(kVaultUidEntry, earlier.uid);
  this->kind_.write_elsewhere(kVaultTokenEntry, earlier.token);
  this->kind_.write_elsewhere(kVaultEmailEntry, earlier.email);

  auto store = this->kind_.open();
  CredentialManagerVault fresh(*store);
  EXPECT_EQ(fresh.load(), earlier);
}

// Every TYPED_TEST_P of the suite must be named here, or registration fails.
REGISTER_TYPED_TEST_SUITE_P(VaultContract, NothingStoredLoadsNoneAndClearIsSilent,
                            LoadNeedsANonEmptyIdAndToken, SaveAndLoadKeepTextOutsideAscii,
                            ValueLimitCountsUtf16CodeUnits, OverlongTokenFailsAfterTheIdWasWritten,
                            ClearRemovesEveryEntry, ReadsEntriesAnEarlierRunWrote);

}  // namespace vyx::testing
