/*
 * Integration tests for the update commands and for update::Updater, run against a fake HTTPS
 * update server whose packages are signed with test minisign keys. The fixture builds a TestApp
 * whose updater asks two endpoints on that server in turn, trusting the configured key and the
 * server's CA; make_app rebuilds the app when a case needs a different configuration. package
 * writes and serves a package file, and manifest and offer publish a manifest that points at it.
 * Most tests run update_check and then update_install, because install acts on the pending update
 * that a check stores. They then inspect the installer fake's launches, the progress events, the
 * captured logs, the requests the server saw and the descriptors still open. The Updater subclass
 * drives update::Updater directly, including with a memfd maker that refuses.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <filesystem>

#include "desktop/update_commands.h"
#include "log/log_testing.h"
#include "support/fake_update_server.h"
#include "support/file_mode.h"
#include "support/minisign_keys.h"
#include "support/refuse_memfd.h"
#include "support/test_app.h"
#include "update/updater.h"

namespace vyx {
namespace {

using testing::FakeUpdateServer;
using testing::manifest_answer;
using testing::MinisignKeys;
using testing::refuse_memfd;
using testing::Reply;
using testing::TempDir;
using testing::TestApp;

// The two endpoints are asked in this order, so scripting an answer for kPrimary alone decides
// most checks.
constexpr const char* kPrimary = "/download/desktop/latest.json";
constexpr const char* kSecondary = "/wallet/desktop/latest.json";
// The manifest puts the real package under this platform key, next to a windows entry, and the
// launched bytes are checked against this entry's file.
constexpr const char* kTarget = "linux-x86_64";

// Failed replies carry an object with a "message", while successes are dumped whole, so a
// successful install reads "null" and an object without a message reads "".
std::string message_of(const Reply& r) {
  return r.value.is_object() ? r.value.value("message", "") : r.value.dump();
}

// Descriptors of this process open on a package file: a memfd, or a file in `data_dir`.
std::size_t open_packages(const std::filesystem::path& data_dir = {}) {
  // Each /proc/self/fd entry is a symlink to what the descriptor holds, and a memfd shows as
  // "/memfd:<name>". starts_with still matches when the kernel adds a suffix such as " (deleted)".
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    // A descriptor can close between the listing and the read, the iterator's own among them, so
    // an unreadable link is skipped rather than counted.
    if (ec) continue;
    if (target.starts_with("/memfd:vyx-update-package")) ++n;
    // With the default empty data_dir, only memfds are counted.
    if (!data_dir.empty() && target.starts_with(data_dir.string() + "/")) ++n;
  }
  return n;
}

class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override { make_app(); }

  void make_app(const std::function<void(AppConfig&)>& more = {}) {
    // The previous app is destroyed before the next one is built, so two apps never run side by
    // side.
    app.reset();
    app = std::make_unique<TestApp>("http://127.0.0.1:9/api/v2", [&](AppConfig& c) {
      c.updater.endpoints = {server.url(kPrimary), server.url(kSecondary)};
      c.updater.pubkey = keys.pubkey_setting();
      c.updater.extra_ca_file = server.ca_file();
      // This runs after the defaults, so a case can replace an endpoint, the key or the CA.
      if (more) more(c);
    });
  }

  // A package of `size` bytes served at /pkg/<name>.
  std::filesystem::path package(const std::string& name, std::size_t size, bool chunked = false) {
    // The bytes depend on the name's length as well as the index. evil.bin and decoy.bin, both
    // 5000 bytes, start with bytes 8 and 9, so a signature over one does not fit the other.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>((i * 31 + name.size()) % 256);
    const auto path = files / name;
    testing::write_file(path, bytes);
    // With chunked set, the file is served without a Content-Length, which is why the progress
    // total turns null in the chunked test.
    server.route("/pkg/" + name, json{{"body_file", path.string()}, {"chunked", chunked}});
    return path;
  }

  json manifest(const std::string& version, const std::string& name, const std::string& signature,
                std::optional<std::string> notes = "Notlar", std::optional<std::string> date = {}) {
    json m = {{"version", version},
              {"platforms",
               {{"windows-x86_64", {{"url", server.url("/pkg/other")}, {"signature", "eA=="}}},
                {kTarget, {{"url", server.url("/pkg/" + name)}, {"signature", signature}}}}}};
    // Notes default to "Notlar" and the date is left out unless given, and a nullopt drops the
    // field entirely.
    if (notes) m["notes"] = *notes;
    if (date) m["pub_date"] = *date;
    return m;
  }

  // Offers `version` at the primary endpoint with a package signed by the configured key.
  std::filesystem::path offer(const std::string& version, const std::string& name,
                              std::size_t size = 1000, bool chunked = false) {
    auto path = package(name, size, chunked);
    // Signs the file just written with the configured key and replaces whatever the primary
    // endpoint served before.
    server.route(kPrimary, manifest_answer(manifest(version, name, keys.signature_setting(path))));
    return path;
  }

  // Reads the stored record that a successful check fills, and that a check finding nothing or a
  // finished install empties.
  std::optional<update::Update> pending() { return app->app->records.pending_update->get(); }

  std::vector<std::string> request_paths() {
    std::vector<std::string> out;
    // Kept in arrival order, so tests can check which endpoint was asked first.
    for (const auto& r : server.requests()) out.push_back(r.at("path").get<std::string>());
    return out;
  }

  FakeUpdateServer server;
  MinisignKeys keys;
  TempDir files;
  std::unique_ptr<TestApp> app;
};

TEST_F(UpdateFlow, CheckThenInstallRunsTheVerifiedPackageWithProgress) {
  const auto pkg = package("a.bin", 1000000);
  server.route(kPrimary, manifest_answer(manifest("0.2.0", "a.bin", keys.signature_setting(pkg),
                                                  "Yeni sürüm", "2025-03-01T00:00:00Z")));
  log::CaptureLogs logs;

  auto checked = app->invoke("update_check");
  ASSERT_TRUE(checked && checked->ok) << (checked ? checked->value.dump() : "");
  // currentVersion comes from the app itself, and the RFC 3339 pub_date comes back reformatted.
  EXPECT_EQ(checked->text, R"({"version":"0.2.0","currentVersion":"0.1.6","notes":"Yeni sürüm",)"
                           R"("date":"2025-03-01 0:00:00.0 +00:00:00"})");
  EXPECT_TRUE(logs.contains(
      " INFO vyx_wallet_desktop_lib::updater: güncelleme var version=0.2.0 current=0.1.6"));
  const auto ua = server.requests().at(0).at("headers");
  // The first request is the manifest fetch, and its headers must carry the desktop user agent.
  EXPECT_NE(ua.dump().find("VYXWallet-Desktop (Windows NT 10.0)"), std::string::npos);

  auto installed = app->invoke("update_install");
  ASSERT_TRUE(installed && installed->ok) << message_of(*installed);
  EXPECT_EQ(installed->text, "null");

  const auto launches = app->platform.installer_fake.launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].mode, "passive");
  EXPECT_TRUE(launches[0].executable);
  // What starts is the verified file itself, and nobody can change it any more.
  EXPECT_FALSE(launches[0].changeable);
  // The launched bytes equal the served file byte for byte, so the verified download is what runs.
  EXPECT_EQ(launches[0].bytes, testing::read_file(pkg));
  EXPECT_EQ(app->platform.exit_code(), 0);
  EXPECT_EQ(open_packages(), 0u);  // closed once started: the installer holds its own copy

  const auto events = app->platform.events_named("update:progress");
  ASSERT_FALSE(events.empty());
  // Every step but the last must advance by at least kProgressStep, and the last must equal the
  // total. This proves events are thinned out and still end exactly at 1000000.
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].label, "main");
    EXPECT_EQ(events[i].payload.at("total"), 1000000);
    const auto at = events[i].payload.at("downloaded").get<std::uint64_t>();
    if (i + 1 < events.size()) {
      EXPECT_GE(at - previous, kProgressStep);
    }
    previous = at;
  }
  EXPECT_EQ(previous, 1000000u);
  EXPECT_TRUE(
      logs.contains(" INFO vyx_wallet_desktop_lib::updater: güncelleme indiriliyor "
                    "version=0.2.0"));
  EXPECT_TRUE(logs.contains(" INFO vyx_wallet_desktop_lib::updater: indirme bitti, kuruluyor"));

  // Installed: nothing is pending any more.
  EXPECT_FALSE(pending());
  // A finished install cleared the pending update, so a second install has nothing to act on.
  auto again = app->invoke("update_install");
  EXPECT_EQ(message_of(*again), "no pending update");
}

TEST_F(UpdateFlow, WithoutContentLengthTotalIsNullAndSmallPackagesSendNothing) {
  offer("0.2.0", "chunked.bin", 700000, /*chunked=*/true);
  ASSERT_TRUE(app->invoke("update_check")->ok);
  ASSERT_TRUE(app->invoke("update_install")->ok);
  const auto events = app->platform.events_named("update:progress");
  ASSERT_FALSE(events.empty());
  // Without a Content-Length, no event can state a total.
  for (const auto& e : events) EXPECT_TRUE(e.payload.at("total").is_null()) << e.text;
  const auto last = events.back().payload.at("downloaded").get<std::uint64_t>();
  // The last event lies within one step below the size, so events come only at step crossings and
  // no final event is forced at the end.
  EXPECT_LE(last, 700000u);
  EXPECT_GT(last, 700000u - kProgressStep);

  // Clearing the events leaves only the second install's to count.
  app->platform.clear_events();
  offer("0.2.1", "small.bin", 262143, /*chunked=*/true);
  ASSERT_TRUE(app->invoke("update_check")->ok);
  ASSERT_TRUE(app->invoke("update_install")->ok);
  // The test expects a package of 262143 bytes to cross no step, so a chunked download this small
  // emits nothing.
  EXPECT_TRUE(app->platform.events_named("update:progress").empty());
  // Counts both installs, the first from this test's earlier half.
  EXPECT_EQ(app->platform.installer_fake.launches().size(), 2u);
}

TEST_F(UpdateFlow, NoHigherVersionAnswersNullAndEmptiesThePendingUpdate) {
  struct Case {
    const char* what;
    json answer;
  };
  // Semantic versioning orders 0.1.6-rc.1 below 0.1.6, so a pre-release of the running version is
  // not an update either.
  const Case cases[] = {
      {"same version", manifest_answer(manifest("0.1.6", "x", "eA=="))},
      {"older version", manifest_answer(manifest("0.1.5", "x", "eA=="))},
      {"pre-release of the running version", manifest_answer(manifest("0.1.6-rc.1", "x", "eA=="))},
      {"status 204", json{{"status", 204}}},
  };
  for (const auto& c : cases) {
    // Each case starts from a stored 0.2.0 update, to show that the answer saying nothing is newer
    // empties it.
    offer("0.2.0", "a.bin");
    ASSERT_TRUE(app->invoke("update_check")->ok) << c.what;
    ASSERT_TRUE(pending()) << c.what;

    server.route(kPrimary, c.answer);
    log::CaptureLogs logs;
    auto checked = app->invoke("update_check");
    ASSERT_TRUE(checked && checked->ok) << c.what << ": " << message_of(*checked);
    EXPECT_EQ(checked->text, "null") << c.what;
    EXPECT_FALSE(pending()) << c.what;
    // Exactly one log line is allowed, with no warning, because "no update" counts as success.
    EXPECT_EQ(logs.entries(),
              std::vector<std::string>{" INFO vyx_wallet_desktop_lib::updater: güncelleme yok"})
        << c.what;
    EXPECT_EQ(message_of(*app->invoke("update_install")), "no pending update") << c.what;
  }
}

TEST_F(UpdateFlow, TwoChecksKeepTheSecondUpdate) {
  offer("0.2.0", "first.bin");
  auto first = app->invoke("update_check");
  // The second offer replaces the first manifest, and the second check's result replaces the
  // pending one.
  const auto second_pkg = offer("0.3.0-beta.2", "second.bin");
  auto second = app->invoke("update_check");
  ASSERT_TRUE(first->ok && second->ok);
  EXPECT_EQ(json::parse(first->text).at("version"), "0.2.0");
  EXPECT_EQ(json::parse(second->text).at("version"), "0.3.0-beta.2");

  ASSERT_TRUE(app->invoke("update_install")->ok);
  const auto paths = request_paths();
  // Only the package from the latest check is downloaded.
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/pkg/second.bin"), paths.end());
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "/pkg/first.bin"), paths.end());
  EXPECT_EQ(app->platform.installer_fake.launches().at(0).bytes, testing::read_file(second_pkg));
}

TEST_F(UpdateFlow, HttpsRedirectsAreFollowed) {
  const auto pkg = package("moved.bin", 5000);
  // The package is redirected with a 302 and the manifest with a 301, all on https, and both hops
  // must be followed.
  server.route("/pkg/old.bin", json{{"status", 302}, {"redirect", server.url("/pkg/moved.bin")}});
  server.route("/moved.json",
               manifest_answer(manifest("0.2.0", "old.bin", keys.signature_setting(pkg))));
  server.route(kPrimary, json{{"status", 301}, {"redirect", server.url("/moved.json")}});
  ASSERT_TRUE(app->invoke("update_check")->ok);
  auto installed = app->invoke("update_install");
  ASSERT_TRUE(installed->ok) << message_of(*installed);
  EXPECT_EQ(app->platform.installer_fake.launches().at(0).bytes, testing::read_file(pkg));
}

TEST_F(UpdateFlow, ManifestWithoutNotesOrDateGivesNulls) {
  const auto pkg = package("top.bin", 10);
  // A flat manifest with url and signature at the top level and no platforms map is accepted too.
  server.route(kPrimary, manifest_answer({{"version", "1.0.0"},
                                          {"url", server.url("/pkg/top.bin")},
                                          {"signature", keys.signature_setting(pkg)}}));
  auto checked = app->invoke("update_check");
  ASSERT_TRUE(checked->ok) << message_of(*checked);
  EXPECT_EQ(checked->text,
            R"({"version":"1.0.0","currentVersion":"0.1.6","notes":null,"date":null})");
}

TEST_F(UpdateFlow, AFailingFirstEndpointFallsBackToTheSecond) {
  struct Case {
    const char* what;
    std::function<void(AppConfig&)> config;
    json primary;
  };
  const Case cases[] = {
      {"status 500", {}, json{{"status", 500}, {"body", "down"}}},
      {"status 404", {}, json{{"status", 404}}},
      {"redirect to plain http",
       {},
       json{{"status", 302}, {"redirect", "http://127.0.0.1:9/latest.json"}}},
      {"refused connection",
       [](AppConfig& c) { c.updater.endpoints[0] = "https://127.0.0.1:9/latest.json"; },
       json{{"status", 500}}},
  };
  for (const auto& c : cases) {
    // Rebuilt per case, so each case's configuration starts from the defaults.
    make_app(c.config);
    server.route(kPrimary, c.primary);
    const auto pkg = package("b.bin", 10);
    server.route(kSecondary,
                 manifest_answer(manifest("0.2.0", "b.bin", keys.signature_setting(pkg))));
    auto checked = app->invoke("update_check");
    ASSERT_TRUE(checked->ok) << c.what << ": " << message_of(*checked);
    EXPECT_EQ(json::parse(checked->text).at("version"), "0.2.0") << c.what;
  }
  // The endpoints are asked in their order.
  const auto paths = request_paths();
  // The first two recorded paths belong to the first case's check. Package downloads are never
  // recorded here because no case installs.
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 2),
            (std::vector<std::string>{kPrimary, kSecondary}));
}

TEST_F(UpdateFlow, EveryEndpointFailingLeavesThePendingUpdate) {
  offer("0.2.0", "a.bin");
  ASSERT_TRUE(app->invoke("update_check")->ok);
  server.route(kPrimary, json{{"status", 500}});
  server.route(kSecondary, json{{"status", 503}});
  log::CaptureLogs logs;
  auto checked = app->invoke("update_check");
  ASSERT_FALSE(checked->ok);
  // Each endpoint's failure is listed in endpoint order and joined by "; ", and the same text goes
  // to the warning log.
  const std::string error = "no update endpoint answered: " + server.url(kPrimary) +
                            ": HTTP status 500; " + server.url(kSecondary) + ": HTTP status 503";
  EXPECT_EQ(message_of(*checked), "updater: " + error);
  EXPECT_EQ(checked->value.at("kind"), "bridge");
  EXPECT_EQ(
      logs.entries(),
      std::vector<std::string>{
          " WARN vyx_wallet_desktop_lib::updater: güncelleme denetimi başarısız error=" + error});
  // A failed check leaves the earlier pending update untouched.
  ASSERT_TRUE(pending());
  EXPECT_EQ(pending()->version, "0.2.0");

  // A success status with a broken manifest decides too: the second endpoint is not asked.
  server.route(kPrimary, json{{"status", 200}, {"body", "not json"}});
  // A 200 answer that is not JSON decides the check, so the valid manifest on the second endpoint
  // is never reached.
  server.route(kSecondary, manifest_answer(manifest("0.3.0", "a.bin", "eA==")));
  EXPECT_EQ(message_of(*app->invoke("update_check")), "updater: the manifest is not a JSON object");
  EXPECT_EQ(pending()->version, "0.2.0");
}

TEST_F(UpdateFlow, RefusedSignatureNeverRunsThePackageAndKeepsTheUpdate) {
  MinisignKeys other;
  const auto pkg = package("evil.bin", 5000);
  const auto decoy = package("decoy.bin", 5000);
  struct Case {
    const char* what;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"signed by another key", other.signature_setting(pkg),
       "the signature was made with another key"},
      {"signature of another file", keys.signature_setting(decoy),
       "the signature does not match the package"},
      {"not a signature", "bm9wZQ==", "the signature is not a minisign signature file"},
  };
  for (const auto& c : cases) {
    server.route(kPrimary, manifest_answer(manifest("0.2.0", "evil.bin", c.signature)));
    ASSERT_TRUE(app->invoke("update_check")->ok) << c.what;
    // Two attempts show that a refused install keeps the update pending and that a retry fails the
    // same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
      log::CaptureLogs logs;
      auto installed = app->invoke("update_install");
      ASSERT_FALSE(installed->ok) << c.what;
      EXPECT_EQ(message_of(*installed), "update install: " + c.error) << c.what;
      EXPECT_TRUE(
          logs.contains(" WARN vyx_wallet_desktop_lib::updater: güncelleme kurulamadı "
                        "error=" +
                        c.error))
          << c.what;
      EXPECT_TRUE(pending()) << c.what;
    }
  }
  // None of the refused packages was launched, and the app did not exit.
  EXPECT_TRUE(app->platform.installer_fake.launches().empty());
  EXPECT_FALSE(app->platform.exit_code());
}

TEST_F(UpdateFlow, DownloadAndInstallerFailuresAreReportedAndRetried) {
  offer("0.2.0", "a.bin");
  ASSERT_TRUE(app->invoke("update_check")->ok);
  server.route("/pkg/a.bin", json{{"status", 404}});
  // The package fetch failing with 404 is reported with the "update install:" prefix.
  EXPECT_EQ(message_of(*app->invoke("update_install")), "update install: HTTP status 404");

  package("a.bin", 1000);
  app->platform.installer_fake.fail_with("cannot start the installer: Exec format error");
  EXPECT_EQ(message_of(*app->invoke("update_install")),
            "update install: cannot start the installer: Exec format error");
  // A failed installer start must not exit the app.
  EXPECT_FALSE(app->platform.exit_code());

  app->platform.installer_fake.fail_with(std::nullopt);
  // Once the installer fake succeeds again, the same pending update installs.
  EXPECT_TRUE(app->invoke("update_install")->ok);
  EXPECT_EQ(app->platform.installer_fake.launches().size(), 1u);
}

TEST_F(UpdateFlow, UpdaterThatCannotBeMadeAnswersWithoutLogging) {
  struct Case {
    const char* what;
    std::function<void(AppConfig&)> config;
    std::string error;
  };
  const Case cases[] = {
      {"no key", [](AppConfig& c) { c.updater.pubkey.clear(); },
       "updater: the public key is empty"},
      {"malformed key", [](AppConfig& c) { c.updater.pubkey = "RWQ=\n"; },
       "updater: the public key is not base64 text"},
      {"plain http endpoint",
       [](AppConfig& c) { c.updater.endpoints[1] = "http://127.0.0.1:9/latest.json"; },
       "updater: the update endpoint http://127.0.0.1:9/latest.json is not https"},
  };
  for (const auto& c : cases) {
    make_app(c.config);
    log::CaptureLogs logs;
    EXPECT_EQ(message_of(*app->invoke("update_check")), c.error) << c.what;
    // These checks fail while the updater is being built, before anything is logged.
    EXPECT_TRUE(logs.entries().empty()) << c.what;
  }
  // The build's default configuration carries no key.
  TestApp plain;
  EXPECT_EQ(message_of(*plain.invoke("update_check")), "updater: the public key is empty");
}

TEST_F(UpdateFlow, ServerCertificateIsVerified) {
  // Without the extra CA file the fake server's certificate is not trusted, so both endpoints fail
  // on TLS.
  make_app([](AppConfig& c) { c.updater.extra_ca_file.clear(); });
  offer("0.2.0", "a.bin");
  auto checked = app->invoke("update_check");
  ASSERT_FALSE(checked->ok);
  EXPECT_TRUE(message_of(*checked).starts_with("updater: no update endpoint answered: "));
  EXPECT_NE(message_of(*checked).find("certificate"), std::string::npos) << message_of(*checked);
}

TEST_F(UpdateFlow, OnlyTheMainWindowMayUpdateOrRelaunch) {
  for (const char* label : {"tray", "receive-compact"}) {
    for (const char* command : {"update_check", "update_install", "update_relaunch"}) {
      auto r = app->invoke(command, json::object(), label);
      // A reply is still sent to the refused window, and it carries the refusal.
      ASSERT_TRUE(r) << command;
      EXPECT_EQ(message_of(*r), "forbidden window") << command << " from " << label;
    }
  }
  EXPECT_FALSE(app->platform.exit_code());
  // Refused commands never reach the network or exit the app.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateFlow, RelaunchLogsAndRestarts) {
  log::CaptureLogs logs;
  auto r = app->invoke("update_relaunch");
  ASSERT_TRUE(r && r->ok);
  EXPECT_EQ(logs.entries(),
            std::vector<std::string>{
                " INFO vyx_wallet_desktop_lib::ipc: yeniden başlatılıyor (güncelleme)"});
  EXPECT_EQ(app->platform.exit_code(), 0);  // the fake's restart is an exit with 0
}

// The updater itself, without the commands around it.
class Updater : public UpdateFlow {
 protected:
  // Mirrors the app's updater configuration, but builds it here for tests that call the Updater
  // directly.
  update::UpdaterOptions options() {
    update::UpdaterOptions o;
    o.endpoints = {server.url(kPrimary), server.url(kSecondary)};
    o.pubkey = keys.pubkey_setting();
    o.install_mode = "passive";
    o.current_version = "0.1.6";
    o.https.user_agent = "test";
    o.https.extra_ca_file = server.ca_file();
    return o;
  }
};

TEST_F(Updater, AStalledEndpointEndsAtTheTimeOutAndTheNextAnswers) {
  auto o = options();
  // The second endpoint's TLS handshake and answer must come within it: about a second on a
  // loaded machine under the sanitizers, so this leaves seconds to spare.
  o.timeout = std::chrono::seconds(10);
  // make returns an empty result when the options are unusable, so the test asserts on it before
  // use.
  auto updater = update::Updater::make(o, app->platform);
  ASSERT_TRUE(updater);
  server.route(kPrimary, json{{"hang", true}});
  const auto pkg = package("b.bin", 10);
  server.route(kSecondary,
               manifest_answer(manifest("0.2.0", "b.bin", keys.signature_setting(pkg))));
  auto found = updater->check();
  ASSERT_TRUE(found) << found.error();
  // The outer result is the check's success, and the inner optional holds the update found.
  ASSERT_TRUE(found.value());
  EXPECT_EQ(found.value()->version, "0.2.0");
}

TEST_F(Updater, RefusedPackageLeavesNothingBehind) {
  // Runs the same refusal twice, once with real memfds and once with a maker that refuses, so both
  // storage paths must clean up.
  for (const update::MemfdCreate memfd : {update::MemfdCreate(&::memfd_create), &refuse_memfd}) {
    SCOPED_TRACE(memfd == &refuse_memfd ? "refused memfds" : "a memfd");
    auto o = options();
    o.make_memfd = memfd;
    auto updater = update::Updater::make(o, app->platform);
    ASSERT_TRUE(updater);
    MinisignKeys other;
    const auto pkg = package("x.bin", 4000);
    update::Update u;
    u.version = "0.2.0";
    u.url = server.url("/pkg/x.bin");
    u.signature = other.signature_setting(pkg);
    int downloaded = 0;
    // The third callback runs once the download has finished, so it counts one here even though
    // verification then refuses the package.
    auto done = updater->download_and_install(
        u, [](std::uint64_t, std::optional<std::uint64_t>) {}, [&] { ++downloaded; });
    ASSERT_FALSE(done);
    EXPECT_EQ(downloaded, 1);
    // No descriptor stays open on the package, and the data folder is either absent or left empty.
    EXPECT_EQ(open_packages(app->platform.data_path), 0u);
    if (std::filesystem::exists(app->platform.data_path)) {
      EXPECT_TRUE(std::filesystem::is_empty(app->platform.data_path));
    }

    // A non-https package URL is refused with its own error, and empty callbacks are accepted for
    // this call.
    u.url = "http://127.0.0.1:9/x.bin";
    EXPECT_EQ(updater->download_and_install(u, {}, {}).error(),
              "the package URL is not an https URL");
  }
}

TEST_F(Updater, WhereMemfdsCannotBeExecutableThePackageIsAnUnnamedFileOfTheDataFolder) {
  auto o = options();
  // Forces the fallback to a file in the data folder.
  o.make_memfd = &refuse_memfd;
  auto updater = update::Updater::make(o, app->platform);
  ASSERT_TRUE(updater);
  const auto pkg = package("f.bin", 300000);
  update::Update u;
  u.version = "0.2.0";
  u.url = server.url("/pkg/f.bin");
  u.signature = keys.signature_setting(pkg);
  auto installed = updater->download_and_install(
      u, [](std::uint64_t, std::optional<std::uint64_t>) {}, [] {});
  ASSERT_TRUE(installed) << installed.error();

  const auto launches = app->platform.installer_fake.launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].mode, "passive");
  EXPECT_TRUE(launches[0].executable);
  // What starts is the verified file itself, and nobody can change it any more.
  EXPECT_FALSE(launches[0].changeable);
  EXPECT_EQ(launches[0].bytes, testing::read_file(pkg));
  EXPECT_EQ(app->platform.exit_code(), 0);
  EXPECT_EQ(open_packages(app->platform.data_path), 0u);
  // It lived in the private data folder, without a name.
  EXPECT_TRUE(launches[0].where.starts_with(app->platform.data_path.string() + "/"))
      << launches[0].where;
  // Zero links means the file had no name in the folder while the installer ran it.
  EXPECT_EQ(launches[0].links, 0u);
  // The data folder is private to its owner.
  EXPECT_EQ(testing::mode_of(app->platform.data_path), 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(app->platform.data_path));
}

}  // namespace
}  // namespace vyx
