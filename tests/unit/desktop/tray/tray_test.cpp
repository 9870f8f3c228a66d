#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <latch>
#include <string>
#include <vector>

#include "desktop/tray/tray.h"
#include "desktop/tray/tray_popover.h"
#include "desktop/tray/tray_position.h"
#include "support/test_app.h"

namespace vyx {
namespace {

using platform::TrayIconEvent;
using platform::TrayMenuItem;

std::string failure(const std::optional<testing::Reply>& r) {
  if (!r) return "(not handled)";
  if (r->ok) return "(success)";
  if (r->value.is_string()) return r->value.get<std::string>();
  return r->value.value("kind", "") + ": " + r->value.value("message", "");
}

json labels_json(std::string open, std::string receive, std::string lock, std::string quit) {
  return {{"open", open}, {"receive", receive}, {"lock", lock}, {"quit", quit}};
}

// "open:VYX Wallet|receive:Receive|-|..." for comparing whole menus.
std::string menu_text(const std::vector<TrayMenuItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += '|';
    out += item.is_separator() ? std::string("-")
                               : item.id + ":" + item.text + (item.enabled ? "" : "(off)");
  }
  return out;
}

// Waits until every task posted to the blocking pool before this call has finished: each of
// the pool's threads must reach one of these tasks, and takes a new task only when done.
void drain_blocking_pool(testing::TestApp& t, int threads = 2) {
  std::latch all(threads);
  std::latch done(threads);
  for (int i = 0; i < threads; ++i) {
    asio::post(t.runtime->blocking_pool(), [&] {
      all.arrive_and_wait();
      done.count_down();
    });
  }
  done.wait();
}

class TrayTest : public ::testing::Test {
 protected:
  void build_startup_tray() { ASSERT_TRUE(build_tray_menu(t.app, startup_tray_labels()).ok()); }
  testing::FakeTrayService& tray() { return t.platform.tray_service; }
  // The popover as a toggle leaves it: created, placed and shown.
  void open_popover() {
    toggle_tray_popover(t.app);
    ASSERT_TRUE(t.platform.window("tray").has_value());
    ASSERT_TRUE(t.platform.window("tray")->visible);
  }

  testing::TestApp t;
};

TEST_F(TrayTest, StartUpMenuAndIcon) {
  build_startup_tray();
  EXPECT_EQ(menu_text(tray().menu()), "open:VYX Wallet|receive:Receive|-|lock:Lock|-|quit:Quit");
  const auto icon = tray().icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->id, "main");
  EXPECT_EQ(icon->tooltip, "VYX Wallet");
  EXPECT_TRUE(icon->default_window_icon);
  EXPECT_FALSE(icon->menu_on_left_click);
  EXPECT_EQ(tray().icons_created(), 1);
}

TEST_F(TrayTest, SetLabelsSwapsOnlyTheMenu) {
  build_startup_tray();
  struct Case {
    const char* what;
    json args;
    std::string answer;  // "(success)" or the refusal
    std::string menu;    // the menu afterwards
  };
  const std::string turkish = "open:VYX Cüzdan|receive:Al|-|lock:Kilitle|-|quit:Çık";
  json extra = labels_json("VYX Cüzdan", "Al", "Kilitle", "Çık");
  extra["tooltip"] = "ignored";
  json no_quit = labels_json("a", "b", "c", "d");
  no_quit.erase("quit");
  const Case cases[] = {
      {"new texts",
       {{"labels", labels_json("VYX Cüzdan", "Al", "Kilitle", "Çık")}},
       "(success)",
       turkish},
      {"empty texts",
       {{"labels", labels_json("", "", "", "")}},
       "(success)",
       "open:|receive:|-|lock:|-|quit:"},
      {"extra key ignored", {{"labels", extra}}, "(success)", turkish},
      {"quit missing",
       {{"labels", no_quit}},
       "invalid args `labels` for command `tray_set_labels`: missing field `quit`",
       turkish},
      {"a text that is not a string",
       {{"labels", {{"open", 1}, {"receive", "b"}, {"lock", "c"}, {"quit", "d"}}}},
       "invalid args `labels` for command `tray_set_labels`: invalid type: integer `1`, "
       "expected a string",
       turkish},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(t.invoke("tray_set_labels", c.args)), c.answer) << c.what;
    EXPECT_EQ(menu_text(tray().menu()), c.menu) << c.what;
  }
  // The icon was made once; the tooltip never follows the labels.
  EXPECT_EQ(tray().icons_created(), 1);
  EXPECT_EQ(tray().icon()->tooltip, "VYX Wallet");
  EXPECT_EQ(tray().menus_set(), 3);
}

TEST_F(TrayTest, SetLabelsOnlyFromTheMainWindow) {
  build_startup_tray();
  for (const char* label : {"tray", "receive-compact"}) {
    EXPECT_EQ(
        failure(t.invoke("tray_set_labels", {{"labels", labels_json("a", "b", "c", "d")}}, label)),
        "bridge: forbidden window")
        << label;
  }
  EXPECT_EQ(menu_text(tray().menu()), "open:VYX Wallet|receive:Receive|-|lock:Lock|-|quit:Quit");
}

TEST_F(TrayTest, BuildFailuresKeepWhatThereWas) {
  tray().build_menu_error = "no menus today";
  EXPECT_EQ(failure(t.invoke("tray_set_labels", {{"labels", labels_json("a", "b", "c", "d")}})),
            "bridge: tray menu: no menus today");
  EXPECT_EQ(tray().icons_created(), 0);
  tray().build_menu_error.reset();

  tray().create_icon_error = "no notification area";
  EXPECT_EQ(failure(t.invoke("tray_set_labels", {{"labels", labels_json("a", "b", "c", "d")}})),
            "bridge: tray: no notification area");
  EXPECT_EQ(tray().icons_created(), 0);
  tray().create_icon_error.reset();

  // A later call tries again and makes the icon.
  EXPECT_EQ(failure(t.invoke("tray_set_labels", {{"labels", labels_json("a", "b", "c", "d")}})),
            "(success)");
  EXPECT_EQ(tray().icons_created(), 1);

  tray().set_menu_error = "menu stuck";
  EXPECT_EQ(failure(t.invoke("tray_set_labels", {{"labels", labels_json("e", "f", "g", "h")}})),
            "bridge: tray set_menu: menu stuck");
  EXPECT_EQ(menu_text(tray().menu()), "open:a|receive:b|-|lock:c|-|quit:d");
  EXPECT_EQ(tray().icons_created(), 1);
}

TEST_F(TrayTest, ActionsFromThePopover) {
  struct Case {
    const char* action;
    std::vector<std::string> main_calls;
    std::vector<std::string> events;  // "name payload", every one to all windows
  };
  const Case cases[] = {
      {"open", {"unminimize", "show", "focus"}, {}},
      {"receive", {"unminimize", "show", "focus"}, {R"(tray:navigate {"to":"/receive"})"}},
      {"lock", {}, {"tray:lock {}"}},
      {"hide", {}, {}},
  };
  for (const auto& c : cases) {
    testing::TestApp fresh;
    fresh.app->records.tray_position->record({100, 1040, 24, 24});
    toggle_tray_popover(fresh.app);
    ASSERT_TRUE(fresh.platform.window("tray")->visible) << c.action;
    const auto main_calls_before = fresh.platform.window("main")->calls.size();
    fresh.platform.clear_events();

    EXPECT_EQ(failure(fresh.invoke("tray_action", {{"action", c.action}}, "tray")), "(success)")
        << c.action;

    EXPECT_FALSE(fresh.platform.window("tray")->visible) << c.action;
    const auto calls = fresh.platform.window("main")->calls;
    EXPECT_EQ(std::vector<std::string>(calls.begin() + main_calls_before, calls.end()),
              c.main_calls)
        << c.action;
    std::vector<std::string> events;
    for (const auto& e : fresh.platform.events()) {
      EXPECT_FALSE(e.label.has_value()) << c.action << " " << e.event;
      events.push_back(e.event + " " + e.text);
    }
    EXPECT_EQ(events, c.events) << c.action;
  }
}

// After the main window was closed (the popover keeps the program running), "open" and
// "receive" build it again; "receive" reaches its page once that page listens.
TEST_F(TrayTest, OpenAndReceiveBringAClosedMainWindowBack) {
  for (const char* action : {"open", "receive"}) {
    testing::TestApp fresh;
    toggle_tray_popover(fresh.app);
    ASSERT_TRUE(fresh.platform.destroy("main").ok());
    fresh.platform.pages_listen_at_once = false;
    fresh.platform.clear_events();

    EXPECT_EQ(failure(fresh.invoke("tray_action", {{"action", action}}, "tray")), "(success)")
        << action;
    const auto main = fresh.platform.window("main");
    ASSERT_TRUE(main.has_value()) << action;
    EXPECT_EQ(main->spec, fresh.app->config().windows.front()) << action;
    EXPECT_EQ(main->calls, (std::vector<std::string>{"unminimize", "show", "focus"})) << action;
    EXPECT_TRUE(fresh.platform.events().empty()) << action;

    fresh.platform.page_listens("main", "tray:navigate");
    fresh.app->on_page_listen("main", "tray:navigate");
    fresh.app->on_page_listen("main", "tray:navigate");
    std::vector<std::string> events;
    for (const auto& e : fresh.platform.events()) events.push_back(e.event + " " + e.text);
    EXPECT_EQ(events, (std::string_view(action) == "receive"
                           ? std::vector<std::string>{R"(tray:navigate {"to":"/receive"})"}
                           : std::vector<std::string>{}))
        << action;
  }
}

TEST_F(TrayTest, ActionRefusals) {
  struct Case {
    const char* action;
    const char* label;
    const char* answer;
  };
  const Case cases[] = {
      {"Open", "tray", "bridge: tray action"},
      {"", "tray", "bridge: tray action"},
      {"quit", "tray", "bridge: tray action"},
      {"open", "main", "bridge: forbidden window"},
      {"open", "receive-compact", "bridge: forbidden window"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(t.invoke("tray_action", {{"action", c.action}}, c.label)), c.answer)
        << c.action << " from " << c.label;
  }
  EXPECT_TRUE(t.platform.events().empty());
  // Hiding a popover that was never made is no error.
  EXPECT_EQ(failure(t.invoke("tray_action", {{"action", "hide"}}, "tray")), "(success)");
  EXPECT_FALSE(t.platform.window("tray").has_value());
}

TEST_F(TrayTest, MenuItems) {
  build_startup_tray();
  tray().send_icon_event({TrayIconEvent::Kind::Move, "main", {100, 1040, 24, 24}});
  open_popover();

  tray().click_menu_item("lock");
  EXPECT_FALSE(t.platform.window("tray")->visible);
  ASSERT_EQ(t.platform.events_named("tray:lock").size(), 1u);
  EXPECT_EQ(t.platform.events_named("tray:lock")[0].text, "{}");
  EXPECT_TRUE(t.platform.window("main")->calls.empty());  // neither shown nor focused

  tray().click_menu_item("receive");
  EXPECT_EQ(t.platform.window("main")->calls,
            (std::vector<std::string>{"unminimize", "show", "focus"}));
  EXPECT_EQ(t.platform.events_named("tray:navigate").size(), 1u);

  tray().click_menu_item("Quit");  // ids compare exactly
  tray().click_menu_item("nothing");
  EXPECT_FALSE(t.platform.exit_code().has_value());
  tray().click_menu_item("quit");
  EXPECT_EQ(t.platform.exit_code(), 0);
}

TEST_F(TrayTest, OnlyALeftReleaseTogglesAndEveryEventRecordsTheIcon) {
  build_startup_tray();
  using K = TrayIconEvent::Kind;
  using B = platform::MouseButton;
  using S = platform::ButtonState;
  const TrayIconEvent ignored[] = {
      {K::Click, "main", {10, 20, 24, 24}, B::Left, S::Down},
      {K::Click, "main", {10, 20, 24, 24}, B::Right, S::Up},
      {K::Click, "main", {10, 20, 24, 24}, B::Middle, S::Up},
      {K::DoubleClick, "main", {10, 20, 24, 24}, B::Left, S::Up},
      {K::Enter, "main", {10, 20, 24, 24}},
      {K::Leave, "main", {10, 20, 24, 24}},
  };
  for (const auto& e : ignored) tray().send_icon_event(e);
  drain_blocking_pool(t);
  EXPECT_FALSE(t.platform.window("tray").has_value());
  EXPECT_EQ(t.app->records.tray_position->icon_rect(), (PixelRect{10, 20, 24, 24}));

  tray().send_icon_event({K::Click, "main", {700.7, 1050, 30, 30}, B::Left, S::Up});
  drain_blocking_pool(t);
  ASSERT_TRUE(t.platform.window("tray").has_value());
  EXPECT_TRUE(t.platform.window("tray")->visible);
  // The click's own rectangle placed the window: 700 + 15 - 160, 1050 - 460.
  ASSERT_FALSE(tray().moves().empty());
  EXPECT_EQ(tray().moves().back().x, 555);
  EXPECT_EQ(tray().moves().back().y, 590);
}

}  // namespace
}  // namespace vyx
