/*
 * Tests window placement storage. serialize_placements and parse_placements turn a map of named
 * WindowPlacement entries into JSON text and back, dropping entries that do not fit.
 * WindowStateStore loads, replaces and saves that map in one file. It writes through a temporary
 * file and leaves both the file and the folder it creates readable by the owner alone.
 */
#include "platform/gtk/window_state.h"

#include <gtest/gtest.h>

#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace vyx::platform::gtk {
namespace {

// Builds a placement with a position and a size; the flags keep WindowPlacement's defaults.
WindowPlacement placed(int x, int y, int w, int h) {
  WindowPlacement p;
  p.position = std::pair{x, y};
  p.width = w;
  p.height = h;
  return p;
}

TEST(WindowState, RoundTripsEveryFlag) {
  Placements in;
  in["main"] = placed(-20, 40, 1200, 800);
  WindowPlacement tray;
  tray.width = 320;
  tray.height = 460;
  tray.visible = false;
  tray.decorations = false;
  in["tray"] = tray;  // never placed: no position
  // Maximized and fullscreen are both set, to show that the two flags are stored apart.
  WindowPlacement big = placed(0, 0, 1920, 1080);
  big.maximized = true;
  big.fullscreen = true;
  in["receive-compact"] = big;
  EXPECT_EQ(parse_placements(serialize_placements(in)), in);
}

TEST(WindowState, LeavesOutEntriesThatDoNotFit) {
  const std::string good = R"({"width":10,"height":10,"maximized":false,"visible":true,)"
                           R"("decorations":true,"fullscreen":false})";
  // Only "ok" has positive integer sizes and boolean flags. Entries with a missing, zero,
  // fractional or oversized size, a text flag, or a list instead of an object are each dropped
  // alone, without failing the rest.
  const std::string text =
      R"({"version":1,"windows":{"ok":)" + good +
      R"(,"no_size":{"height":10,"maximized":false,"visible":true,"decorations":true,"fullscreen":false})"
      R"(,"zero":{"width":0,"height":10,"maximized":false,"visible":true,"decorations":true,"fullscreen":false})"
      R"(,"float":{"width":1.5,"height":10,"maximized":false,"visible":true,"decorations":true,"fullscreen":false})"
      R"(,"flag_text":{"width":10,"height":10,"maximized":"no","visible":true,"decorations":true,"fullscreen":false})"
      R"(,"huge":{"width":10000000,"height":10,"maximized":false,"visible":true,"decorations":true,"fullscreen":false})"
      R"(,"list":[]}})";
  const Placements parsed = parse_placements(text);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_FALSE(parsed.at("ok").position);  // x and y missing: no position

  // Each of these gives an empty map: empty text, broken JSON, a top-level array, a missing or
  // unknown version, or windows that is not an object.
  for (const char* other : {"", "{", "[]", R"({"windows":{}})", R"({"version":2,"windows":{}})",
                            R"({"version":1,"windows":[]})"}) {
    EXPECT_TRUE(parse_placements(other).empty()) << other;
  }
}

TEST(WindowState, StoreSavesThroughATemporaryFileAndLoadsBack) {
  testing::TempDir dir;
  // The data folder does not exist yet, so save must create it.
  const auto path = dir.path() / "data" / std::string(kWindowStateFile);
  WindowStateStore store(path);
  store.load();  // missing file: nothing, no failure
  EXPECT_FALSE(store.get("main"));
  store.put("main", placed(1, 2, 300, 400));
  store.put("main", placed(5, 6, 700, 800));  // replaces
  ASSERT_TRUE(store.save());
  // No .tmp file is left beside the saved one.
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

  WindowStateStore again(path);
  again.load();
  EXPECT_EQ(again.get("main"), placed(5, 6, 700, 800));

  // A file that is not JSON loads as no placements rather than as a failure.
  testing::write_file(path, "not json");
  WindowStateStore broken(path);
  broken.load();
  EXPECT_FALSE(broken.get("main"));
}

TEST(WindowState, TheFileAndTheFolderSaveCreatesAreTheOwnersAlone) {
  // With umask 0, any narrow mode seen below comes from the save itself, not from the process
  // mask.
  testing::ScopedUmask mask(0);
  testing::TempDir dir;
  const auto path = dir.path() / "data" / std::string(kWindowStateFile);
  // A temporary file left by an earlier version, readable by everyone: the save narrows it.
  std::filesystem::create_directory(dir.path() / "data");
  // A stale .tmp sits here with mode 0644, yet the saved file must still end at 0600.
  testing::write_file(path.string() + ".tmp", "left over");
  std::filesystem::permissions(path.string() + ".tmp", std::filesystem::perms(0644));
  WindowStateStore store(path);
  store.put("main", placed(1, 2, 300, 400));
  ASSERT_TRUE(store.save());
  EXPECT_EQ(testing::mode_of(path), 0600u);
  EXPECT_EQ(testing::mode_of(dir.path() / "data"), 0700u);

  // Saving an empty store into a missing folder still creates the folder at 0700 and the file at
  // 0600.
  WindowStateStore fresh(dir.path() / "new" / std::string(kWindowStateFile));
  ASSERT_TRUE(fresh.save());
  EXPECT_EQ(testing::mode_of(dir.path() / "new"), 0700u);
  EXPECT_EQ(testing::mode_of(dir.path() / "new" / std::string(kWindowStateFile)), 0600u);
}

}  // namespace
}  // namespace vyx::platform::gtk
