// Which links the main page may open in the browser, and the notifications it may show.
#include <gtest/gtest.h>

#include "desktop/external_link.h"
#include "desktop/notify.h"
#include "log/log_testing.h"
#include "support/test_app.h"

namespace vyx {
namespace {

using testing::Reply;
using testing::ShownNotification;

std::string failure(const std::optional<Reply>& r) {
  if (!r) return "(not handled)";
  if (r->ok) return "(success)";
  if (r->value.is_string()) return r->value.get<std::string>();
  return r->value.value("kind", "") + ": " + r->value.value("message", "");
}

TEST(ExternalUrlAllowed, HttpsToAListedDomainOrBelowIt) {
  const std::vector<std::string> hosts = {"vyx-wallet.example", "etherscan.io", "mempool.space"};
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://etherscan.io", true},
      {"https://etherscan.io/tx/0xabc?chain=1#logs", true},
      {"https://www.vyx-wallet.example/help", true},
      {"https://api.etherscan.io/", true},
      {"https://a.b.etherscan.io/", true},
      {"https://EtherScan.IO/tx/0xABC", true},
      {"HTTPS://etherscan.io/", true},
      {"https://etherscan.io:8443/", true},
      {"https://etherscan.io:/", true},
      {"https://user@etherscan.io/", true},
      {"https://user:secret@mempool.space/", true},
      {"https://%65therscan.io/", true},  // the host is compared decoded
      // Glued to a longer name, or a listed name in front of another domain.
      {"https://notetherscan.io/", false},
      {"https://evil-etherscan.io/", false},
      {"https://etherscan.io.evil.com/", false},
      {"https://etherscan.io@evil.com/", false},
      {"https://evil.com%2f.etherscan.io/", false},
      {"https://etherscan.io./", false},
      {"https://etherscan.com/", false},
      // Not https.
      {"http://etherscan.io/", false},
      {"ftp://etherscan.io/", false},
      {"javascript:alert(1)", false},
      {"vyxwallet://etherscan.io/", false},
      // No usable host, or no URL at all.
      {"https:///etherscan.io", false},
      {"https://", false},
      {"https:etherscan.io", false},
      {"etherscan.io", false},
      {"not a url", false},
      {"", false},
      {"https://etherscan.io:99999/", false},
      {"https://[::1]/", false},
      {"https://127.0.0.1/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(external_url_allowed(c.url, hosts), c.allowed) << c.url;
  }
}

TEST(ExternalHostAllowlist, NineBareLowerCaseDomains) {
  const auto rows = build_app_config().external_host_allowlist;
  ASSERT_EQ(rows.size(), 9u);
  for (const auto& row : rows) {
    EXPECT_FALSE(row.empty());
    EXPECT_EQ(row.find_first_of(":/@ ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << row;
  }
}

class OpenExternal : public ::testing::Test {
 protected:
  // An explorer row of the build's configuration.
  std::string explorer() const { return t.app->config().external_host_allowlist.at(3); }
  std::optional<Reply> open(const std::string& url, std::string_view label = "main") {
    return t.invoke("open_external", {{"url", url}}, label);
  }
  testing::TestApp t;
};

TEST_F(OpenExternal, TheBrowserGetsTheTextAsSent) {
  const std::string sent = "https://TX." + explorer() + ":443/tx/%41b?q=a%20b#Frag";
  auto r = open(sent);
  ASSERT_TRUE(r && r->ok) << failure(r);
  EXPECT_EQ(r->text, "null");
  EXPECT_EQ(t.platform.opener_fake.opened(), std::vector<std::string>{sent});
}

TEST_F(OpenExternal, RefusalLogsNoUrl) {
  log::CaptureLogs logs;
  const std::string url = "http://" + explorer() + "/address/0xsecret";
  EXPECT_EQ(failure(open(url)), "bridge: open: host not allowed");
  EXPECT_EQ(failure(open("not a url")), "bridge: open: host not allowed");
  EXPECT_TRUE(t.platform.opener_fake.opened().empty());
  const std::string line =
      " WARN vyx_wallet_desktop_lib::ipc: dış bağlantı allowlist dışı url=[redacted]";
  EXPECT_EQ(logs.entries(), (std::vector<std::string>{line, line}));
}

TEST_F(OpenExternal, HandOverFailureAnswersTheSystemText) {
  t.platform.opener_fake.fail_with("Operation not supported");
  EXPECT_EQ(failure(open("https://" + explorer() + "/")), "bridge: open: Operation not supported");
}

TEST_F(OpenExternal, MainWindowOnly) {
  for (const char* label : {"tray", "receive-compact"}) {
    EXPECT_EQ(failure(open("https://" + explorer() + "/", label)), "bridge: forbidden window")
        << label;
  }
  EXPECT_TRUE(t.platform.opener_fake.opened().empty());
}

TEST(NotifyShow, TitleUpTo200AndBodyUpTo1000Bytes) {
  struct Case {
    const char* what;
    json args;
    std::optional<ShownNotification> shown;  // none: "notify: too long"
  };
  const std::string t200 = std::string(198, 't') + "ü";  // UTF-8 bytes, not characters
  const std::string b1000(1000, 'b');
  const Case cases[] = {
      {"title of 200 bytes", {{"title", t200}}, ShownNotification{t200, std::nullopt}},
      {"title of 201 bytes", {{"title", t200 + "!"}}, std::nullopt},
      {"body of 1000 bytes", {{"title", "T"}, {"body", b1000}}, ShownNotification{"T", b1000}},
      {"body of 1001 bytes", {{"title", "T"}, {"body", b1000 + "!"}}, std::nullopt},
      {"null body", {{"title", "T"}, {"body", nullptr}}, ShownNotification{"T", std::nullopt}},
      {"empty title and body", {{"title", ""}, {"body", ""}}, ShownNotification{"", ""}},
  };
  for (const auto& c : cases) {
    testing::TestApp t;
    auto r = t.invoke("notify_show", c.args);
    if (c.shown) {
      ASSERT_TRUE(r && r->ok) << c.what << ": " << failure(r);
      EXPECT_EQ(t.platform.notifier_fake.shown(), std::vector<ShownNotification>{*c.shown})
          << c.what;
    } else {
      EXPECT_EQ(failure(r), "bridge: notify: too long") << c.what;
      EXPECT_TRUE(t.platform.notifier_fake.shown().empty()) << c.what;
    }
  }
}

TEST(NotifyShow, ServiceFailureAnswersItsTextAndOnlyMainMayNotify) {
  testing::TestApp t;
  t.platform.notifier_fake.fail_with(
      "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no notification daemon");
  EXPECT_EQ(failure(t.invoke("notify_show", {{"title", "T"}})),
            "bridge: notify: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no "
            "notification daemon");
  t.platform.notifier_fake.fail_with(std::nullopt);
  for (const char* label : {"tray", "receive-compact"}) {
    EXPECT_EQ(failure(t.invoke("notify_show", {{"title", "T"}}, label)), "bridge: forbidden window")
        << label;
  }
  EXPECT_TRUE(t.platform.notifier_fake.shown().empty());
}

}  // namespace
}  // namespace vyx
