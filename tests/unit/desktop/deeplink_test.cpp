/*
 * Tests deep links from the payload handler through to the page. handle_deep_link reads a JSON
 * array of URLs and refuses those of another scheme or over 4096 bytes, logging one WARN line
 * each. For each accepted link it shows main and then emits deeplink:open with the URL,
 * lower-casing only the scheme. A payload that is not such an array, or that holds an element
 * which is not a valid URL, is dropped whole and unlogged. DeepLinkFacility picks a link from
 * launch arguments, passes second launches to its listener, and its links wait until the main page
 * listens for the open event. TimelinePlatform puts show and emit calls on one list so their order
 * can be compared.
 */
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
  // Each override records first and then delegates to FakePlatform, so the entry precedes anything
  // the base does.
  Status show(std::string_view label) override {
    add("show " + std::string(label));
    return FakePlatform::show(label);
  }
  void emit(std::optional<std::string> label, std::string event, std::string payload) override {
    add("emit " + event + " " + payload);
    FakePlatform::emit(std::move(label), std::move(event), std::move(payload));
  }
  // Returns a copy taken under the same mutex that add uses, so a reader never sees a list
  // mid-append.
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

// Members are initialised in declaration order, so platform and runtime exist before app is built
// from them.
struct LinkApp {
  // A main window whose page listens for every event, or (`listening` false) for none yet.
  explicit LinkApp(bool listening = true)
      : runtime(1, 1), app(std::make_shared<App>(platform, runtime, build_app_config())) {
    // Set before main is created, so its page either listens for every event at once or for none.
    platform.pages_listen_at_once = listening;
    (void)platform.create_window(app->config().windows.front());
  }
  // The page of "main" starts listening for the event.
  void main_listens(std::string_view event) {
    // The fake page is told first and then the app; the app's on_page_listen is what may release
    // waiting links.
    platform.page_listens("main", event);
    app->on_page_listen("main", event);
  }
  // The runtime is shut down in the destructor body, before app and platform are destroyed.
  ~LinkApp() { runtime.shutdown(); }
  TimelinePlatform platform;
  Runtime runtime;
  AppHandle app;
};

// Builds the expected entry for a link that reached the page: the event name followed by the
// compact JSON {"url":...}.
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
    // The number of WARN entries expected, each equal to kRefused.
    int refused = 0;
  };
  // The capitalised scheme is lower-cased, but the path's case and its percent escapes are passed
  // on untouched.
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
    // A fresh LinkApp per case, so timelines and logs never mix.
    LinkApp t;
    log::CaptureLogs logs;
    handle_deep_link(*t.app, to_compact(c.payload));
    EXPECT_EQ(t.platform.timeline(), c.timeline) << c.what;
    EXPECT_EQ(logs.entries(), std::vector<std::string>(c.refused, std::string(kRefused))) << c.what;
  }
}

TEST(HandleDeepLink, MalformedPayloadsAreDroppedWholeAndSilently) {
  // Each payload starts with a good link, yet nothing is shown or emitted. One number, a non-URL,
  // a space or a bad percent escape drops the whole array. A bare string, an object, unterminated
  // JSON or an empty text are dropped the same way.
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

// With main destroyed and pages not listening, the handler rebuilds main from the first configured
// window spec and shows it, but the emit waits until the page listens.
TEST(HandleDeepLink, WithoutAMainWindowItIsBuiltAgainAndTheLinkWaitsForItsPage) {
  LinkApp t;
  ASSERT_TRUE(t.platform.destroy("main"));
  t.platform.pages_listen_at_once = false;
  handle_deep_link(*t.app, R"(["vyxwallet://a"])");
  const auto main = t.platform.window("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->spec, t.app->config().windows.front());
  EXPECT_EQ(t.platform.timeline(), (std::vector<std::string>{"show main"}));
  t.main_listens(kDeepLinkOpenEvent);
  EXPECT_EQ(t.platform.timeline(),
            (std::vector<std::string>{"show main", opened("vyxwallet://a")}));
}

TEST(DeepLinkFacility, ALaunchCarriesALinkOnlyAsItsOneArgument) {
  // link_argument accepts only a single argument that parses as a URL of the facility's scheme, in
  // any case. It accepts "vyxwallet:receive", which handle_deep_link later refuses.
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
      // A link is returned exactly as given, not lower-cased.
      EXPECT_EQ(*got, c.args.front());
    }
  }
}

TEST(DeepLinkFacility, ASecondLaunchReachesThePage) {
  LinkApp t;
  DeepLinkFacility facility({"vyxwallet"});
  facility.listen([app = t.app](std::string_view payload) { handle_deep_link(*app, payload); });
  // Second-launch arguments start with the program path. Only the launch with one argument after
  // it raises a link; two links, the path alone or an empty list raise nothing.
  facility.on_second_launch({"/usr/bin/vyx-wallet-desktop", "VYXWALLET://receive"});
  facility.on_second_launch({"/usr/bin/vyx-wallet-desktop", "vyxwallet://a", "vyxwallet://b"});
  facility.on_second_launch({"/usr/bin/vyx-wallet-desktop"});
  facility.on_second_launch({});
  EXPECT_EQ(t.platform.timeline(),
            (std::vector<std::string>{"show main", opened("vyxwallet://receive")}));
}

// A page starts listening a while after its window was made: links that come before then,
// the first launch's own and those handed over, wait for it and then reach it in the order
// they came, each once.
TEST(DeepLinkFacility, LinksBeforeTheMainPageListensReachItInOrderOnce) {
  // The main page does not listen at first, so every link here must wait.
  LinkApp t(/*listening=*/false);
  DeepLinkFacility facility({"vyxwallet"});
  facility.listen([app = t.app](std::string_view payload) { handle_deep_link(*app, payload); });
  const std::vector<std::string> args{"vyxwallet://first"};
  facility.hold_first_launch(args);
  // The first launch's link is raised but cannot be emitted yet.
  facility.raise_first_launch();
  facility.on_second_launch({"/usr/bin/vyx-wallet-desktop", "vyxwallet://second"});
  facility.on_second_launch({"/usr/bin/vyx-wallet-desktop", "vyxwallet://third"});

  // Other events, or another window's page, do not let them out.
  t.main_listens("session:changed");
  t.platform.page_listens("receive-compact", kDeepLinkOpenEvent);
  t.app->on_page_listen("receive-compact", kDeepLinkOpenEvent);
  // Neither another event on main nor the open event on another window releases the waiting links.
  EXPECT_TRUE(t.platform.events_named(kDeepLinkOpenEvent).empty());

  // From here the three waiting links go out in the order they came.
  t.main_listens(kDeepLinkOpenEvent);
  // A reloaded page that listens again gets none of them a second time.
  t.app->on_page_listen("main", kDeepLinkOpenEvent);
  // Raising the first launch again sends nothing new.
  facility.raise_first_launch();
  // Once it listens, a link goes out as it comes.
  facility.on_second_launch({"/usr/bin/vyx-wallet-desktop", "vyxwallet://fourth"});
  std::vector<std::string> sent;
  for (const auto& e : t.platform.events_named(kDeepLinkOpenEvent)) {
    // Each link is broadcast with no target label.
    EXPECT_FALSE(e.label.has_value());
    sent.push_back(e.payload.value("url", ""));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"vyxwallet://first", "vyxwallet://second",
                                            "vyxwallet://third", "vyxwallet://fourth"}));
}

// The probe flag makes two arguments, so link_argument finds no link and the listener is never
// called.
TEST(DeepLinkFacility, AFirstLaunchWithoutALinkRaisesNothing) {
  DeepLinkFacility facility({"vyxwallet"});
  int raised = 0;
  facility.listen([&](std::string_view) { ++raised; });
  const std::vector<std::string> args{"--qa-startup-probe", "vyxwallet://x"};
  facility.hold_first_launch(args);
  facility.raise_first_launch();
  EXPECT_EQ(raised, 0);
}

}  // namespace
}  // namespace vyx
