// The credential store when the keyring is missing, locked, restarted or waiting on a prompt.
// Each suite runs only under keyring_session.sh, on a bus and keyring of its own.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/config.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/secret_store.h"
#include "session/vault.h"
#include "support/poll.h"

namespace vyx {
namespace {

using platform::gtk::ErrorPtr;
using platform::gtk::ObjectPtr;
using platform::gtk::SecretServiceStore;
using platform::gtk::SecretStoreOptions;

// True only when VYX_KEYRING_SESSION is set and equals mode exactly, so with the variable unset
// every suite below skips.
bool in_session(std::string_view mode) {
  const char* session = std::getenv("VYX_KEYRING_SESSION");
  return session != nullptr && session == mode;
}

// mode must be a string literal, since it is pasted onto the skip message; the expansion is an
// unbraced if, so use it only as a statement of its own.
#define REQUIRE_SESSION(mode) \
  if (!in_session(mode)) GTEST_SKIP() << "runs only under keyring_session.sh " mode

// rfind from position 0 can match only at the start, which makes this a prefix test; an empty
// prefix always matches.
bool starts_with(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A call to the bus daemon itself; null on failure.
platform::gtk::VariantPtr bus_call(const char* method, const char* name, const char* reply) {
  // Any failure, from reaching the session bus to a reply whose type differs from `reply`, gives a
  // null result; GLib reads the timeout argument as milliseconds.
  ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return {};
  return platform::gtk::VariantPtr(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      g_variant_new("(s)", name), G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(testing::kHangDeadline.count()), nullptr, nullptr));
}

// A failed call reads as not owned, so waiting for false also ends while the bus cannot answer.
bool secrets_owned() {
  auto reply = bus_call("NameHasOwner", "org.freedesktop.secrets", "(b)");
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// Polls in short steps until a hang deadline.
bool wait_until(bool (*condition)(), bool wanted) {
  // Checks the condition every 20 ms until it gives `wanted` or kHangDeadline passes.
  return testing::poll_until([&] { return condition() == wanted; }, testing::kHangDeadline,
                             std::chrono::milliseconds(20));
}

// Both the raw store and the vault must report the same "secret service: " prefix; the vault's
// load turns the failure into an empty result.
TEST(KeyringNoDaemon, AnUnreachableStoreReadsAsNoDeviceAndRefusesSaves) {
  REQUIRE_SESSION("no-daemon");
  auto store = platform::gtk::make_secret_service_store(std::string(kIdentifier));
  auto read = store->get(kVaultUidEntry);
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(starts_with(read.error(), "secret service: ")) << read.error();

  CredentialManagerVault vault(*store);
  EXPECT_EQ(vault.load(), std::nullopt);
  auto saved = vault.save({"u-1", "t-1", "a@b.c"});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(starts_with(saved.error(), "secret service: ")) << saved.error();
  vault.clear();
}

TEST(KeyringLocked, ALockedKeyringReadsAsNoDeviceAndRefusesSaves) {
  REQUIRE_SESSION("locked");
  auto store = platform::gtk::make_secret_service_store(std::string(kIdentifier));
  CredentialManagerVault vault(*store);
  // An entry is written first, so the lock hides existing data rather than an empty keyring.
  ASSERT_TRUE(vault.save({"u-1", "t-1", "a@b.c"}).ok());
  ASSERT_TRUE(vault.load().has_value());

  ErrorPtr error;
  ObjectPtr<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
  ASSERT_TRUE(service) << platform::gtk::error_text(error);
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  ASSERT_TRUE(collection) << platform::gtk::error_text(error);
  // A single stack node forms a one-item list; secret_service_lock_sync returns how many objects
  // it locked, so 1 means the default collection is now locked.
  GList list{collection.get(), nullptr, nullptr};
  ASSERT_EQ(secret_service_lock_sync(service.get(), &list, nullptr, nullptr, error.out()), 1)
      << platform::gtk::error_text(error);

  // No prompter can show here: the keyring refuses at once instead of asking for its password.
  EXPECT_EQ(vault.load(), std::nullopt);
  auto saved = vault.save({"u-2", "t-2", ""});
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(starts_with(saved.error(), "secret service: ")) << saved.error();
  // After a refused save, clear still leaves nothing to load.
  vault.clear();
  EXPECT_EQ(vault.load(), std::nullopt);
}

TEST(KeyringRestart, ReachesTheNewDaemonAfterTheKeyringRestarted) {
  REQUIRE_SESSION("restart");
  auto store = platform::gtk::make_secret_service_store(std::string(kIdentifier));
  ASSERT_TRUE(store->set(kVaultUidEntry, "u-1").ok());
  ASSERT_TRUE(store->get(kVaultUidEntry).ok());

  // The bus reports the process that owns the secrets name; it gets SIGTERM, and the wait for the
  // name to drop keeps the old daemon from passing for the new one.
  auto pid = bus_call("GetConnectionUnixProcessID", "org.freedesktop.secrets", "(u)");
  ASSERT_TRUE(pid);
  guint32 daemon = 0;
  g_variant_get(pid.get(), "(u)", &daemon);
  ASSERT_EQ(kill(static_cast<pid_t>(daemon), SIGTERM), 0);
  ASSERT_TRUE(wait_until(secrets_owned, false));
  // An empty line piped to --unlock leaves the restarted keyring unlocked; system returns 0 only
  // if that shell pipeline succeeded.
  ASSERT_EQ(std::system("echo '' | gnome-keyring-daemon --unlock --components=secrets "
                        ">/dev/null 2>&1"),
            0);
  ASSERT_TRUE(wait_until(secrets_owned, true));

  // The store was made before the restart, so this read shows it reaches the new daemon and finds
  // the entry written earlier.
  auto read = store->get(kVaultUidEntry);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "u-1");
  auto written = store->set(kVaultTokenEntry, "t-1");
  EXPECT_TRUE(written.ok()) << written.error();
}

TEST(KeyringPrompting, AnUnansweredPasswordPromptTimesOutInsteadOfHanging) {
  REQUIRE_SESSION("prompting");
  SecretStoreOptions options;
  options.service = std::string(kIdentifier);
  // The 1000 ms given here must appear verbatim in the expected error below.
  options.timeout = std::chrono::milliseconds(1000);
  SecretServiceStore store(options);
  CredentialManagerVault vault(store);

  EXPECT_EQ(vault.load(), std::nullopt);
  // There is no keyring yet: writing asks for the password of a new one, and nobody answers.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto saved = vault.save({"u-1", "t-1", "a@b.c"});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "secret service: no answer within 1000 ms");
  }
  vault.clear();
  EXPECT_EQ(vault.load(), std::nullopt);
}

}  // namespace
}  // namespace vyx
