#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "desktop/tray/tray.h"
#include "desktop/tray/tray_popover.h"
#include "desktop/tray/tray_position.h"
#include "log/log_testing.h"
#include "support/poll.h"
#include "support/test_app.h"

namespace vyx {
namespace {

std::string failure(const std::optional<testing::Reply>& r) {
  if (!r) return "(not handled)";
  if (r->ok) return "(success)";
  if (r->value.is_string()) return r->value.get<std::string>();
  return r->value.value("kind", "") + ": " + r->value.value("message", "");
}

// An object whose compact text is exactly `bytes` long: {"k":"<filler>"} with the filler made
// of `unit` (one or more bytes per character).
json snapshot_of_size(std::size_t bytes, const std::string& unit = "x") {
  const std::size_t overhead = std::string(R"({"k":""})").size();
  std::string filler;
  while (filler.size() + unit.size() <= bytes - overhead) filler += unit;
  filler.append(bytes - overhead - filler.size(), 'x');
  json j = {{"k", filler}};
  EXPECT_EQ(to_compact(j).size(), bytes);
  return j;
}

TEST(TrayPlacement, CentredAboveOrBelowTheIcon) {
  struct Case {
    const char* what;
    PixelRect icon;
    platform::Size window;
    PixelPoint expected;
  };
  const Case cases[] = {
      {"taskbar at the bottom", {1000, 1040, 24, 40}, {320, 460}, {852, 580}},
      {"odd sizes truncate each half", {1001, 1040, 25, 40}, {321, 461}, {853, 579}},
      {"bottom edge exactly at the top of the screen", {500, 460, 24, 24}, {320, 460}, {352, 0}},
      {"icon near the top: below it", {500, 459, 24, 24}, {320, 460}, {352, 483}},
      {"taskbar at the top", {1800, 0, 32, 32}, {320, 460}, {1656, 32}},
      {"left screen edge not considered", {0, 1040, 24, 40}, {320, 460}, {-148, 580}},
      {"negative halves truncate toward zero", {-11, 1040, -3, 40}, {320, 460}, {-172, 580}},
      {"saturated rectangle stays in range",
       {std::numeric_limits<std::int32_t>::max(), 1040, std::numeric_limits<std::int32_t>::max(),
        40},
       {320, 460},
       {std::numeric_limits<std::int32_t>::max(), 580}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray_center_position(c.icon, c.window), c.expected) << c.what;
  }
}

TEST(TrayPlacement, CoordinatesBecome32BitIntegers) {
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  constexpr auto min = std::numeric_limits<std::int32_t>::min();
  const std::pair<double, std::int32_t> cases[] = {
      {10.9, 10},      {-10.9, -10},     {0.0, 0}, {1e12, max},         {-1e12, min},
      {INFINITY, max}, {-INFINITY, min}, {NAN, 0}, {2147483647.5, max},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(saturate_to_i32(in), out) << in;
}

class PopoverTest : public ::testing::Test {
 protected:
  testing::FakeTrayService& tray() { return t.platform.tray_service; }
  std::optional<testing::FakeWindow> popover() { return t.platform.window("tray"); }
  void record_icon(double x, double y) { t.app->records.tray_position->record({x, y, 24, 24}); }

  testing::TestApp t;
};

TEST_F(PopoverTest, WindowProperties) {
  const auto spec = tray_popover_spec();
  EXPECT_EQ(spec.label, "tray");
  EXPECT_EQ(spec.page, "index.html?win=tray");
  EXPECT_EQ(spec.title, "VYX Wallet");
  EXPECT_EQ(spec.width, 320);
  EXPECT_EQ(spec.height, 460);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.skip_taskbar);
  EXPECT_FALSE(spec.visible);
  EXPECT_TRUE(spec.focus);
  EXPECT_FALSE(spec.centered);
  EXPECT_FALSE(spec.min_size.has_value());
  EXPECT_EQ(spec.init_script, "window.__VYX_TRAY__ = true;");
  EXPECT_EQ(spec.init_script.size(), 27u);
}

TEST_F(PopoverTest, ToggleOpensHidesAndReopensAtTheCurrentIcon) {
  record_icon(1000, 1040);
  toggle_tray_popover(t.app);
  ASSERT_TRUE(popover().has_value());
  EXPECT_TRUE(popover()->visible);
  EXPECT_TRUE(popover()->focused);
  EXPECT_EQ(popover()->calls, (std::vector<std::string>{"show", "focus"}));
  ASSERT_EQ(tray().moves().size(), 1u);
  EXPECT_EQ(tray().moves()[0].label, "tray");
  EXPECT_EQ(tray().moves()[0].x, 852);
  EXPECT_EQ(tray().moves()[0].y, 580);

  toggle_tray_popover(t.app);
  EXPECT_FALSE(popover()->visible);
  EXPECT_EQ(tray().moves().size(), 1u);  // hiding does not move

  record_icon(200, 10);  // the icon moved to a top panel
  toggle_tray_popover(t.app);
  EXPECT_TRUE(popover()->visible);
  EXPECT_EQ(popover()->calls, (std::vector<std::string>{"show", "focus", "hide", "show", "focus"}));
  ASSERT_EQ(tray().moves().size(), 2u);
  EXPECT_EQ(tray().moves()[1].x, 52);
  EXPECT_EQ(tray().moves()[1].y, 34);
}

TEST_F(PopoverTest, WithoutAnIconRectangleTheWindowOpensWhereItIs) {
  toggle_tray_popover(t.app);
  EXPECT_TRUE(popover()->visible);
  EXPECT_TRUE(tray().moves().empty());
}

TEST_F(PopoverTest, LosingTheFocusHides) {
  record_icon(1000, 1040);
  toggle_tray_popover(t.app);
  tray().send_window_event("tray", platform::WindowEvent::Focused);
  EXPECT_TRUE(popover()->visible);
  tray().send_window_event("tray", platform::WindowEvent::FocusLost);
  EXPECT_FALSE(popover()->visible);
  // The next toggle finds it hidden and shows it again.
  toggle_tray_popover(t.app);
  EXPECT_TRUE(popover()->visible);
}

TEST_F(PopoverTest, AWindowThatCannotBeBuiltIsTriedAgain) {
  log::CaptureLogs logs;
  t.platform.create_window_error = "no display";
  toggle_tray_popover(t.app);
  EXPECT_FALSE(popover().has_value());
  EXPECT_TRUE(logs.contains(
      " WARN vyx_wallet_desktop_lib::tray: tepsi popover penceresi açılamadı error=no display"));
  t.platform.create_window_error.reset();
  toggle_tray_popover(t.app);
  EXPECT_TRUE(popover()->visible);
}

TEST_F(PopoverTest, SpawnedToggleRunsOffTheCallingThread) {
  spawn_tray_popover_toggle(t.app);
  // Nobody waits for the task; poll for its effect.
  testing::poll_until([&] { return popover() && popover()->visible; });
  ASSERT_TRUE(popover().has_value());
  EXPECT_TRUE(popover()->visible);
}

TEST_F(PopoverTest, SnapshotSizeLimitOnCompactText) {
  struct Case {
    const char* what;
    json snapshot;
    std::string answer;
  };
  const Case cases[] = {
      {"8192 bytes", snapshot_of_size(8192), "(success)"},
      {"8193 bytes", snapshot_of_size(8193), "bridge: snapshot: too large"},
      {"8192 bytes of two-byte characters", snapshot_of_size(8192, "é"), "(success)"},
      {"8193 bytes of two-byte characters", snapshot_of_size(8193, "é"),
       "bridge: snapshot: too large"},
  };
  for (const auto& c : cases) {
    testing::TestApp fresh;
    const json before = {{"v", 1}};
    ASSERT_EQ(failure(fresh.invoke("tray_set_snapshot", {{"snapshot", before}})), "(success)");
    fresh.platform.clear_events();
    EXPECT_EQ(failure(fresh.invoke("tray_set_snapshot", {{"snapshot", c.snapshot}})), c.answer)
        << c.what;
    const bool stored = c.answer == "(success)";
    EXPECT_EQ(fresh.invoke("tray_get_snapshot", {}, "tray")->text,
              to_compact(stored ? c.snapshot : before))
        << c.what;
    EXPECT_EQ(fresh.platform.events_named("tray:snapshot").size(), stored ? 1u : 0u) << c.what;
  }
}

TEST_F(PopoverTest, SnapshotMustBeAnObjectOrNull) {
  const json stored = {{"balance", "12.5"}, {"currency", "USDT"}};
  ASSERT_EQ(failure(t.invoke("tray_set_snapshot", {{"snapshot", stored}})), "(success)");
  t.platform.clear_events();
  for (const json& value : {json::array(), json("text"), json(true), json(7), json(1.5)}) {
    EXPECT_EQ(failure(t.invoke("tray_set_snapshot", {{"snapshot", value}})),
              "bridge: snapshot: object expected")
        << value;
  }
  EXPECT_EQ(t.invoke("tray_get_snapshot", {}, "tray")->text, to_compact(stored));
  EXPECT_TRUE(t.platform.events().empty());

  EXPECT_EQ(failure(t.invoke("tray_set_snapshot", {})),
            "invalid args `snapshot` for command `tray_set_snapshot`: command tray_set_snapshot "
            "missing required key snapshot");
}

TEST_F(PopoverTest, NullClearsAndOnlyThePopoverHears) {
  EXPECT_EQ(t.invoke("tray_get_snapshot", {}, "tray")->text, "null");
  // No popover exists yet: the snapshot is still kept.
  ASSERT_EQ(failure(t.invoke("tray_set_snapshot", {{"snapshot", {{"a", 1}}}})), "(success)");
  EXPECT_EQ(t.invoke("tray_get_snapshot", {}, "tray")->text, R"({"a":1})");

  t.platform.clear_events();
  ASSERT_EQ(failure(t.invoke("tray_set_snapshot", {{"snapshot", nullptr}})), "(success)");
  EXPECT_EQ(t.invoke("tray_get_snapshot", {}, "tray")->text, "null");
  const auto events = t.platform.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].label, "tray");
  EXPECT_EQ(events[0].event, "tray:snapshot");
  EXPECT_EQ(events[0].text, "null");
}

TEST_F(PopoverTest, SnapshotGuards) {
  EXPECT_EQ(failure(t.invoke("tray_set_snapshot", {{"snapshot", {{"a", 1}}}}, "tray")),
            "bridge: forbidden window");
  EXPECT_EQ(failure(t.invoke("tray_get_snapshot", {}, "main")), "bridge: forbidden window");
  EXPECT_EQ(t.invoke("tray_get_snapshot", {}, "tray")->text, "null");
}

}  // namespace
}  // namespace vyx
