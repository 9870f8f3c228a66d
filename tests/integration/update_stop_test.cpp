// Quitting while an update downloads: the download stops instead of holding the way out until
// the package has arrived, and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "desktop/update_commands.h"
#include "ipc/dispatch.h"
#include "shell/commands.h"
#include "shell/lib.h"
#include "support/fake_update_server.h"
#include "support/minisign_keys.h"
#include "support/poll.h"
#include "support/refuse_memfd.h"
#include "support/test_app.h"
#include "update/updater.h"

namespace vyx::testing {
namespace {

// Manifest path that the updater's only endpoint points at; the check test makes the server hang
// on it.
constexpr const char* kManifest = "/download/desktop/latest.json";
// The trickle below lasts over 20 minutes: only a stop that does not work reaches kHangDeadline.

// 64 MiB, 1 KiB every 20 ms.
json trickling() {
  // 64 << 20 is 67108864 bytes. Sent 1024 at a time, that is 65536 pieces, and at one piece every
  // 20 ms it takes about 1311 seconds in all.
  return json{{"trickle", {{"size", 64 << 20}, {"piece", 1024}, {"every_ms", 20}}}};
}

// Snapshots the process's descriptors as "number target" strings. Comparing two snapshots then
// shows any descriptor that was opened, closed or reused for another file in between.
std::set<std::string> open_descriptors() {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor can close between listing and reading its link. The error code keeps that from
    // throwing, and the entry is kept with an empty target.
    std::error_code ec;
    out.insert(entry.path().filename().string() + " " +
               std::filesystem::read_symlink(entry.path(), ec).string());
  }
  return out;
}

// Polls the server's request log every 10 ms until a request for `path` appears; false means none
// came within kHangDeadline.
bool request_seen(FakeUpdateServer& server, const std::string& path) {
  return poll_until(
      [&] {
        for (const auto& r : server.requests()) {
          if (r.at("path") == path) return true;
        }
        return false;
      },
      kHangDeadline, std::chrono::milliseconds(10));
}

class UpdateStop : public ::testing::Test {
 protected:
  update::UpdaterOptions options() {
    update::UpdaterOptions o;
    // The only endpoint is the fake server's manifest, and the server's CA file is added for the
    // HTTPS client.
    o.endpoints = {server->url(kManifest)};
    o.pubkey = keys.pubkey_setting();
    o.install_mode = "passive";
    o.current_version = "0.1.6";
    o.https.user_agent = "test";
    o.https.extra_ca_file = server->ca_file();
    return o;
  }

  update::Update update_at(const std::string& path) {
    update::Update u;
    u.version = "0.2.0";
    u.url = server->url(path);
    u.signature = "eA==";
    return u;
  }

  // Waits for `result` within the deadline; past it, ends the download the hard way (the
  // server goes) so that the test itself ends.
  template <class T>
  bool ended_in_time(std::future<T>& result) {
    if (result.wait_for(kHangDeadline) == std::future_status::ready) return true;
    // Destroying the server cuts the transfer off. The wait that follows keeps the async task,
    // which holds references into the test, from outliving them.
    server.reset();
    result.wait();
    return false;
  }

  // Optional, so a test can destroy the server in the middle of a transfer; in_place starts it
  // together with the fixture.
  std::optional<FakeUpdateServer> server{std::in_place};
  MinisignKeys keys;
};

TEST_F(UpdateStop, AStoppedDownloadEndsAtOnceAndLeavesNothingBehind) {
  server->route("/pkg/slow.bin", trickling());
  server->route("/pkg/missing.bin", json{{"status", 404}});
  // Runs once with the real memfd_create and once with a maker that refuses, so the stop is
  // checked whether or not the updater gets a memfd.
  for (const update::MemfdCreate memfd : {update::MemfdCreate(&::memfd_create), &refuse_memfd}) {
    SCOPED_TRACE(memfd == &refuse_memfd ? "refused memfds" : "a memfd");
    TestApp app;
    auto o = options();
    o.make_memfd = memfd;
    // Whatever the first transfer opens for good (TLS, the resolver) is open before counting.
    auto warm = update::Updater::make(o, app.platform);
    ASSERT_TRUE(warm);
    // The 404 makes this download fail without installing anything. Only the descriptors it leaves
    // open for good matter.
    ASSERT_FALSE(warm->download_and_install(update_at("/pkg/missing.bin"), {}, [] {}));
    const auto before = open_descriptors();

    std::stop_source quitting;
    o.stop = quitting.get_token();
    auto updater = update::Updater::make(o, app.platform);
    ASSERT_TRUE(updater);
    // Set by the progress callback once a byte arrives, so the stop is known to fall in the middle
    // of the body rather than before the request.
    std::atomic<bool> receiving{false};
    std::atomic<bool> downloaded{false};
    auto result = std::async(std::launch::async, [&] {
      return updater->download_and_install(
          update_at("/pkg/slow.bin"),
          [&](std::uint64_t, std::optional<std::uint64_t>) { receiving = true; },
          [&] { downloaded = true; });
    });
    if (!poll_until([&] { return receiving.load(); }, kHangDeadline)) {
      server.reset();  // ends the download, so that the test can end
      FAIL() << "no byte of the package arrived";
    }
    quitting.request_stop();
    ASSERT_TRUE(ended_in_time(result));

    auto done = result.get();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "the download was stopped");
    EXPECT_FALSE(downloaded);
    // A stopped download must not reach the installer.
    EXPECT_TRUE(app.platform.installer_fake.launches().empty());
    // Same descriptor set as after the warm-up: the stopped transfer closed everything it opened,
    // memfd included.
    EXPECT_EQ(open_descriptors(), before);
    if (std::filesystem::exists(app.platform.data_path)) {
      EXPECT_TRUE(std::filesystem::is_empty(app.platform.data_path));
    }
    // For this query prctl returns the flag itself; 1 means the process is dumpable after the
    // stop.
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1);
  }
}

TEST_F(UpdateStop, AStoppedCheckEndsAtOnce) {
  server->route(kManifest, json{{"hang", true}});
  TestApp app;
  auto o = options();
  // The server never answers the manifest, and ten minutes is far past the deadline, so only the
  // stop can end the check in time.
  o.timeout = std::chrono::minutes(10);
  std::stop_source quitting;
  o.stop = quitting.get_token();
  auto updater = update::Updater::make(o, app.platform);
  ASSERT_TRUE(updater);
  auto result = std::async(std::launch::async, [&] { return updater->check(); });
  // The check must already be in flight when the stop comes.
  if (!request_seen(*server, kManifest)) {
    server.reset();
    FAIL() << "the check did not start";
  }
  quitting.request_stop();
  ASSERT_TRUE(ended_in_time(result));
  auto found = result.get();
  ASSERT_FALSE(found);
  // The error names the endpoint that failed, then why it failed.
  EXPECT_EQ(found.error(),
            "no update endpoint answered: " + server->url(kManifest) + ": the request was stopped");
}

// The way out stops the download of an update_install under way.
TEST_F(UpdateStop, ShuttingDownDuringAnInstallDoesNotWaitForTheDownload) {
  server->route("/pkg/slow.bin", trickling());
  // The manifest offers 0.2.0 at the trickling package, so an install after the check starts a
  // download that cannot finish on its own.
  server->route(kManifest, manifest_answer({{"version", "0.2.0"},
                                            {"url", server->url("/pkg/slow.bin")},
                                            {"signature", "eA=="}}));
  TestApp app("http://127.0.0.1:9/api/v2", [&](AppConfig& c) {
    c.updater.endpoints = {server->url(kManifest)};
    c.updater.pubkey = keys.pubkey_setting();
    c.updater.extra_ca_file = server->ca_file();
  });
  auto checked = app.invoke("update_check");
  ASSERT_TRUE(checked && checked->ok) << (checked ? checked->value.dump() : "");

  auto responder = std::make_shared<RecordingResponder>();
  // The install keeps running after the handler returns, since the next step waits for its
  // download request; its answer goes to the recording responder.
  ASSERT_TRUE(ipc::invoke_handler(command_table(), app.app,
                                  {"update_install", json::object(), "main", responder}));
  if (!request_seen(*server, "/pkg/slow.bin")) {
    server.reset();
    FAIL() << "the download did not start";
  }
  // Shutting down runs on its own thread, so a shutdown that waits for the download can be cut off
  // by ended_in_time.
  auto stopped = std::async(std::launch::async, [&] { shut_down(*app.app); });
  ASSERT_TRUE(ended_in_time(stopped));

  // Nobody hears the answer any more; had anyone, it would be a failed download.
  if (auto reply = responder->wait(std::chrono::milliseconds(0))) {
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value.value("message", ""), "update install: the download was stopped");
  }
  EXPECT_TRUE(app.platform.installer_fake.launches().empty());
  // The shutdown leaves no exit code set.
  EXPECT_FALSE(app.platform.exit_code());
}

}  // namespace
}  // namespace vyx::testing
