// The vault rules and the stored form on the Secret Service of the test session.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/secret_store.h"
#include "session/vault.h"
#include "support/vault_contract.h"

namespace vyx::testing {
namespace {

using platform::gtk::ErrorPtr;
using platform::gtk::ObjectPtr;
using platform::gtk::SecretServiceStore;
using platform::gtk::SecretStoreOptions;

// True when a session bus connection can be made; any error is dropped.
bool have_session_bus() {
  ErrorPtr error;
  ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  return static_cast<bool>(bus);
}

// A service name of this test alone: test processes run in parallel on one keyring.
std::string unique_service() {
  // The pid separates test processes that share one keyring, and the atomic counter separates
  // threads and fixtures within one process, for example "com.vyx.wallet.desktop.test-1234-0",
  // then "-1".
  static std::atomic<int> counter{0};
  return "com.vyx.wallet.desktop.test-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++);
}

// Writes an item in the stored form from another program, as an earlier run would have left it.
void secret_tool_store(const std::string& service, std::string_view entry, std::string_view value) {
  // The label and the target attribute are the entry name, a dot, and the service, for example
  // "device_token.<service>", which matches the search in the first test.
  const std::string target = std::string(entry) + "." + service;
  const std::string command = std::string("secret-tool store --label=") + target + " xdg:schema " +
                              platform::gtk::kSecretSchemaName + " service " + service +
                              " username " + std::string(entry) + " target " + target;
  // With mode "w", the secret reaches secret-tool on its standard input as raw bytes and never
  // appears on the command line.
  FILE* pipe = popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr) << command;
  fwrite(value.data(), 1, value.size(), pipe);
  // pclose answers secret-tool's exit status. An ASSERT failing here only returns from this
  // helper, and the calling test then goes on.
  ASSERT_EQ(pclose(pipe), 0) << command << " (secret-tool comes with libsecret-tools)";
}

// Only the service is set; every other option keeps its default.
SecretStoreOptions options_for(std::string service) {
  SecretStoreOptions options;
  options.service = std::move(service);
  return options;
}

// The kind that VaultContract runs against: each instance takes a fresh service name when it is
// built, so items from different tests never mix.
class SecretServiceKind {
 public:
  // Removes the three vault entries so the shared keyring keeps nothing from the test; with no
  // bus, nothing was stored and there is nothing to remove.
  ~SecretServiceKind() {
    if (!have_session_bus()) return;
    SecretServiceStore store(options_for(service_));
    for (auto entry : {kVaultUidEntry, kVaultTokenEntry, kVaultEmailEntry})
      (void)store.remove(entry);
  }
  // nullopt means the tests can run; a text makes the fixture skip with that reason.
  std::optional<std::string> unavailable() {
    if (have_session_bus()) return std::nullopt;
    return "no D-Bus session bus: run the tests through scripts/run-tests.sh";
  }
  // Each call builds a new store over the same service name, so every store a test opens reaches
  // the same items.
  std::unique_ptr<platform::CredentialStore> open() {
    return std::make_unique<SecretServiceStore>(options_for(service_));
  }
  void write_elsewhere(std::string_view entry, std::string_view value) {
    secret_tool_store(service_, entry, value);
  }
  const std::string& service() const { return service_; }

 private:
  std::string service_ = unique_service();
};

// Runs the shared VaultContract suite against the Secret Service through this kind.
INSTANTIATE_TYPED_TEST_SUITE_P(SecretService, VaultContract, ::testing::Types<SecretServiceKind>);

// The fixture skips when there is no session bus, and kind_'s destructor clears the entries after
// each test.
class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = kind_.unavailable()) GTEST_SKIP() << *why;
  }
  SecretServiceKind kind_;
};

// libsecret search results are a list of GObjects, so each element is unreffed as the list is
// freed.
void unref_list(GList* list) {
  g_list_free_full(list, g_object_unref);
}
using ListPtr = platform::gtk::Owned<GList, unref_list>;
void unref_table(GHashTable* table) {
  g_hash_table_unref(table);
}
using TablePtr = platform::gtk::Owned<GHashTable, unref_table>;
void unref_value(SecretValue* value) {
  secret_value_unref(value);
}
using ValuePtr = platform::gtk::Owned<SecretValue, unref_value>;

TEST_F(SecretServiceStoreTest, StoresOneTextItemPerEntryInTheDefaultCollection) {
  SecretServiceStore store(options_for(kind_.service()));
  ASSERT_TRUE(store.set("device_token", "tökén").ok());
  const std::string target = "device_token." + kind_.service();

  // Found by its attributes alone, without our schema, as any other reader would.
  TablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
  // The table was made with no free functions, so it holds pointers to literals and to strings
  // that outlive the search; the casts only drop const.
  g_hash_table_insert(attributes.get(), (gpointer) "xdg:schema",
                      (gpointer)platform::gtk::kSecretSchemaName);
  g_hash_table_insert(attributes.get(), (gpointer) "service", (gpointer)kind_.service().c_str());
  g_hash_table_insert(attributes.get(), (gpointer) "username", (gpointer) "device_token");
  g_hash_table_insert(attributes.get(), (gpointer) "target", (gpointer)target.c_str());
  ErrorPtr error;
  // SECRET_SEARCH_ALL returns every match instead of only the first, so a count of one shows there
  // is one item per entry; LOAD_SECRETS fills in the secret so secret_item_get_secret answers with
  // no further call.
  ListPtr items(secret_service_search_sync(
      nullptr, nullptr, attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      error.out()));
  // The message is read only when the assertion fails, which is exactly when error is set.
  ASSERT_FALSE(error) << error->message;
  ASSERT_EQ(g_list_length(items.get()), 1u);
  // Taking the first element is fine here because the line above asserted a length of one.
  auto* item = static_cast<SecretItem*>(items->data);

  EXPECT_EQ(platform::gtk::take_chars(secret_item_get_label(item)), target);
  // The value is owned and unreffed by ValuePtr.
  ValuePtr value(secret_item_get_secret(item));
  ASSERT_TRUE(value);
  // The secret must be stored as text/plain and keep its non-ASCII UTF-8 bytes exactly.
  EXPECT_STREQ(secret_value_get_content_type(value.get()), "text/plain");
  EXPECT_STREQ(secret_value_get_text(value.get()), "tökén");

  ObjectPtr<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
  ASSERT_TRUE(service) << platform::gtk::error_text(error);
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  ASSERT_TRUE(collection) << platform::gtk::error_text(error);
  const std::string collection_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
  // rfind(prefix, 0) == 0 tests for a prefix: the item's object path must lie under the default
  // collection's path followed by "/".
  EXPECT_EQ(
      std::string(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item))).rfind(collection_path + "/", 0),
      0u);
}

TEST_F(SecretServiceStoreTest, ASecretThatIsNotUtf8IsAReadFailureAndNoDevice) {
  // A valid token next to an invalid uid shows that one unreadable entry is enough for load to
  // find no device.
  secret_tool_store(kind_.service(), "device_uid", "\xff\xfe");
  secret_tool_store(kind_.service(), "device_token", "t-1");
  SecretServiceStore store(options_for(kind_.service()));
  auto value = store.get("device_uid");
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error(), "secret service: the secret of device_uid is not UTF-8 text");
  EXPECT_EQ(CredentialManagerVault(store).load(), std::nullopt);
}

TEST_F(SecretServiceStoreTest, AMissingCollectionRefusesSavesWithTheStoreText) {
  SecretStoreOptions options = options_for(kind_.service());
  // The store is pointed at a collection path that the service does not have.
  options.collection = "/org/freedesktop/secrets/collection/vyx_test_missing";
  SecretServiceStore store(options);
  CredentialManagerVault vault(store);

  auto saved = vault.save({"u-1", "t-1", "a@b.c"});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("secret service: ", 0), 0u) << saved.error();
  // The failure must carry the store's "secret service: " text and must not contain "no answer".
  EXPECT_EQ(saved.error().find("no answer"), std::string::npos) << saved.error();
  EXPECT_EQ(vault.load(), std::nullopt);
  // Clearing after the failed save must still go through.
  vault.clear();
}

TEST_F(SecretServiceStoreTest, ServesCallsFromManyThreadsAtOnce) {
  std::mutex mu;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread gets its own store and service name, so the threads share only the connection to
    // the service.
    threads.emplace_back([&, service = unique_service()] {
      SecretServiceStore store(options_for(service));
      for (int i = 0; i < 10; ++i) {
        const std::string value = service + "/" + std::to_string(i);
        auto stored = store.set("device_uid", value);
        auto read = store.get("device_uid");
        if (!stored.ok() || !read.ok() || *read != value) {
          std::lock_guard lock(mu);
          // Records the first step that failed in that round: the set, then the get, and otherwise
          // a value that did not match.
          failures.push_back(!stored.ok() ? stored.error()
                             : !read.ok() ? read.error()
                                          : "wrong value " + value);
        }
      }
      (void)store.remove("device_uid");
    });
  }
  for (auto& thread : threads) thread.join();
  // Comparing with an empty vector prints every collected failure if there are any.
  EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST_F(SecretServiceStoreTest, AnswersInsideTheRunningMainLoop) {
  // As a command on the GTK main thread does: the default context is busy dispatching us.
  struct Run {
    SecretServiceStore store;
    GMainLoop* loop;
    // Starts as a successful empty result, so if set fails, read stays nullopt and the comparison
    // at the end fails.
    Result<std::optional<std::string>> read = std::optional<std::string>();
  } run{SecretServiceStore(options_for(kind_.service())), g_main_loop_new(nullptr, FALSE)};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        // set and get run inside the idle callback, while g_main_loop_run is dispatching the
        // default context, so both must complete from there.
        if (r->store.set("device_email", "a@b.c").ok()) r->read = r->store.get("device_email");
        // The loop quits whether or not the calls succeeded, and G_SOURCE_REMOVE makes the
        // callback run only once.
        g_main_loop_quit(r->loop);
        return G_SOURCE_REMOVE;
      },
      &run);
  g_main_loop_run(run.loop);
  g_main_loop_unref(run.loop);
  ASSERT_TRUE(run.read.ok()) << run.read.error();
  EXPECT_EQ(*run.read, "a@b.c");
}

}  // namespace
}  // namespace vyx::testing
