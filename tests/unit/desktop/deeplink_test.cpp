#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config.h"
#include "desktop/deeplink.h"
#include "log/log_testing.h"
#include "support/fake_platform.h"

namespace vyx {
namespace {

// Records window requests and events on one timeline, to see their order.
class TimelinePlatform : public testing::FakePlatform {
 public:
  Status show(std::string_view label) override {
    add("show " + std::string(label));
    return FakePlatform::show(label);
  }
  void emit(std::optional<std::string> label, std::string event, std::string payload) override {
    add("emit " + event + " " + payload);
    FakePlatform::emit(std::move(label), std::move(event), std::move(payload));
  }
  std::vector<std::string> timeline() {
    std::lock_guard lock(mu_);
    return timeline_;
  }

 private:
  void add(std::string entry) {
    std::lock_guard lock(mu_);
    timeline_.push_back(std::move(entry));
  }
  std::mutex mu_;
  std::vector<std::string> timeline_;
};

struct LinkApp {
  LinkApp() : runtime(1, 1), app(std::make_shared<App>(platform, runtime, build_app_config())) {
    (void)platform.create_window(app->config().windows.front());
  }
  ~LinkApp() { runtime.shutdown(); }
  TimelinePlatform platform;
  Runtime runtime;
  AppHandle app;
};

std::string opened(std::string_view url) {
  return "emit deeplink:open " + to_compact(json{{"url", url}});
}

constexpr std::string_view kRefused =
    " WARN vyx_wallet_desktop_lib::deeplink: derin bağlantı reddedildi (şema)";

TEST(HandleDeepLink, PayloadsAndWhatReachesThePages) {
  const std::string at_limit = "vyxwallet://x/" + std::string(4096 - 14, 'a');
  const std::string over_limit = at_limit + "a";
  struct Case {
    const char* what;
    json payload;
    std::vector<std::string> timeline;
    int refused = 0;
  };
  const Case cases[] = {
      {"one link",
       {"vyxwallet://receive?currency=usdt"},
       {"show main", opened("vyxwallet://receive?currency=usdt")}},
      {"scheme in capitals arrives in lower case, the rest as sent",
       {"VyxWallet://Receive/USDT?to=a%26b%3Dc"},
       {"show main", opened("vyxwallet://Receive/USDT?to=a%26b%3Dc")}},
      {"another scheme", {"https://example.com/receive"}, {}, 1},
      {"the scheme without //", {"vyxwallet:receive"}, {}, 1},
      {"4096 bytes", {at_limit}, {"show main", opened(at_limit)}},
      {"4097 bytes", {over_limit}, {}, 1},
      {"two links in order, main shown before each",
       {"vyxwallet://a", "vyxwallet://b"},
       {"show main", opened("vyxwallet://a"), "show main", opened("vyxwallet://b")}},
      {"a refused link does not stop the next",
       {"https://x.example", "vyxwallet://b"},
       {"show main", opened("vyxwallet://b")},
       1},
      {"an empty array", json::array(), {}},
  };
  for (const auto& c : cases) {
    LinkApp t;
    log::CaptureLogs logs;
    handle_deep_link(*t.app, to_compact(c.payload));
    EXPECT_EQ(t.platform.timeline(), c.timeline) << c.what;
    EXPECT_EQ(logs.entries(), std::vector<std::string>(c.refused, std::string(kRefused))) << c.what;
  }
}

TEST(HandleDeepLink, MalformedPayloadsAreDroppedWholeAndSilently) {
  const char* payloads[] = {
      R"(["vyxwallet://a", 5])",
      R"(["vyxwallet://a", "not a url"])",
      R"(["vyxwallet://a", "vyxwallet://h/a b"])",
      R"(["vyxwallet://a", "vyxwallet://h/%zz"])",
      R"("vyxwallet://a")",
      R"({"url": "vyxwallet://a"})",
      R"(["vyxwallet://a")",
      "",
  };
  for (const char* payload : payloads) {
    LinkApp t;
    log::CaptureLogs logs;
    handle_deep_link(*t.app, payload);
    EXPECT_TRUE(t.platform.timeline().empty()) << payload;
    EXPECT_TRUE(logs.entries().empty()) << payload;
  }
}

TEST(HandleDeepLink, WithoutAMainWindowTheEventStillGoesOut) {
  LinkApp t;
  ASSERT_TRUE(t.platform.destroy("main"));
  handle_deep_link(*t.app, R"(["vyxwallet://a"])");
  EXPECT_EQ(t.platform.timeline(), (std::vector<std::string>{opened("vyxwallet://a")}));
}

TEST(DeepLinkFacility, ALaunchCarriesALinkOnlyAsItsOneArgument) {
  const DeepLinkFacility facility({"vyxwallet"});
  struct Case {
    std::vector<std::string> args;
    bool link;
  };
  const Case cases[] = {
      {{"vyxwallet://receive?currency=usdt"}, true},
      {{"VYXWALLET://receive"}, true},
      {{"vyxwallet:receive"}, true},  // the handler refuses it
      {{}, false},
      {{"vyxwallet://a", "vyxwallet://b"}, false},
      {{"vyxwallet://a", "--flag"}, false},
      {{"https://example.com"}, false},
      {{"vyxwallet"}, false},
      {{"--qa-startup-probe=vyxwallet://x"}, false},
      {{"vyxwallet://h/a b"}, false},
  };
  for (const auto& c : cases) {
    const auto got = facility.link_argument(c.args);
    EXPECT_EQ(got.has_value(), c.link) << ::testing::PrintToString(c.args);
    if (got) {
      EXPECT_EQ(*got, c.args.front());
    }
  }
}

TEST(DeepLinkFacility, ASecondLaunchReachesThePage) {
  LinkApp t;
  DeepLinkFacility facility({"vyxwallet"});
  facility.listen([app = t.app](std::string_view payload) { handle_deep_link(*app, payload); });
  facility.on_second_launch({"/usr/bin/vyx-wallet-desktop", "VYXWALLET://receive"});
  facility.on_second_launch({"/usr/bin/vyx-wallet-desktop", "vyxwallet://a", "vyxwallet://b"});
  facility.on_second_launch({"/usr/bin/vyx-wallet-desktop"});
  facility.on_second_launch({});
  EXPECT_EQ(t.platform.timeline(),
            (std::vector<std::string>{"show main", opened("vyxwallet://receive")}));
}

TEST(DeepLinkFacility, TheFirstLaunchsLinkWaitsUntilTheMainPageListens) {
  DeepLinkFacility facility({"vyxwallet"});
  std::vector<std::string> payloads;
  facility.listen([&](std::string_view p) { payloads.emplace_back(p); });
  const std::vector<std::string> args{"vyxwallet://receive"};
  facility.hold_first_launch(args);

  facility.on_page_listen("main", "session:changed");
  facility.on_page_listen("receive-compact", "deeplink:open");
  EXPECT_TRUE(payloads.empty());
  facility.on_page_listen("main", "deeplink:open");
  EXPECT_EQ(payloads, (std::vector<std::string>{R"(["vyxwallet://receive"])"}));
  // A reloaded page that listens again does not get it a second time.
  facility.on_page_listen("main", "deeplink:open");
  EXPECT_EQ(payloads.size(), 1u);
}

TEST(DeepLinkFacility, AFirstLaunchWithoutALinkRaisesNothing) {
  DeepLinkFacility facility({"vyxwallet"});
  int raised = 0;
  facility.listen([&](std::string_view) { ++raised; });
  const std::vector<std::string> args{"--qa-startup-probe", "vyxwallet://x"};
  facility.hold_first_launch(args);
  facility.on_page_listen("main", "deeplink:open");
  EXPECT_EQ(raised, 0);
}

}  // namespace
}  // namespace vyx
