#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "log/log_writer.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace vyx::log {
namespace {

using namespace std::chrono;
using vyx::testing::mode_of;
using vyx::testing::read_file;
using vyx::testing::TempDir;

// 2026-12-14T23:59:59Z
const system_clock::time_point kBeforeMidnight{seconds(1797292799)};

TEST(DailyFile, AppendsToTheDayFileAndSwitchesAtUtcMidnight) {
  TempDir dir;
  std::atomic<system_clock::rep> now{kBeforeMidnight.time_since_epoch().count()};
  auto clock = [&] { return system_clock::time_point(system_clock::duration(now.load())); };

  {
    DailyFile first(dir.path() / "logs", "vyx-wallet-desktop.log", clock);
    ASSERT_TRUE(first.open().ok());
    first.write("one\n");
  }
  // A restart on the same day continues the same file.
  DailyFile file(dir.path() / "logs", "vyx-wallet-desktop.log", clock);
  ASSERT_TRUE(file.open().ok());
  file.write("two\n");
  now = (kBeforeMidnight + seconds(1)).time_since_epoch().count();
  file.write("three\n");

  EXPECT_EQ(read_file(dir.path() / "logs/vyx-wallet-desktop.log.2026-12-14"), "one\ntwo\n");
  EXPECT_EQ(read_file(dir.path() / "logs/vyx-wallet-desktop.log.2026-12-15"), "three\n");
}

TEST(DailyFile, ItsFilesAndTheFoldersItCreatesAreTheOwnersAlone) {
  vyx::testing::ScopedUmask mask(0);
  TempDir dir;
  std::atomic<system_clock::rep> now{kBeforeMidnight.time_since_epoch().count()};
  auto clock = [&] { return system_clock::time_point(system_clock::duration(now.load())); };
  const auto logs = dir.path() / "data/logs";
  const auto today = logs / "vyx-wallet-desktop.log.2026-12-14";
  {
    DailyFile first(logs, "vyx-wallet-desktop.log", clock);
    ASSERT_TRUE(first.open().ok());
  }
  EXPECT_EQ(mode_of(dir.path() / "data"), 0700u);
  EXPECT_EQ(mode_of(logs), 0700u);
  EXPECT_EQ(mode_of(today), 0600u);

  // Today's file and an earlier day's as an earlier version left them, readable by everyone:
  // narrowed on opening; other files of the folder are not the log's.
  std::filesystem::permissions(today, std::filesystem::perms(0644));
  const auto earlier = logs / "vyx-wallet-desktop.log.2026-11-30";
  const auto other = logs / "notes.txt";
  for (const auto& path : {earlier, other}) {
    vyx::testing::write_file(path, "x\n");
    std::filesystem::permissions(path, std::filesystem::perms(0644));
  }
  DailyFile file(logs, "vyx-wallet-desktop.log", clock);
  ASSERT_TRUE(file.open().ok());
  EXPECT_EQ(mode_of(today), 0600u);
  EXPECT_EQ(mode_of(earlier), 0600u);
  EXPECT_EQ(mode_of(other), 0644u);
  now = (kBeforeMidnight + seconds(1)).time_since_epoch().count();
  file.write("next day\n");
  EXPECT_EQ(mode_of(logs / "vyx-wallet-desktop.log.2026-12-15"), 0600u);
}

TEST(DailyFile, OpenFailsWhenTheFolderCannotBeWritten) {
  TempDir dir;
  vyx::testing::write_file(dir.path() / "blocked", "a file where the folder should be");
  DailyFile file(dir.path() / "blocked", "vyx-wallet-desktop.log");
  auto opened = file.open();
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("vyx-wallet-desktop.log"), std::string::npos);
}

TEST(LogQueue, DropsLinesBeyondItsCapacityWithoutWaiting) {
  LogQueue queue(3);
  for (int i = 0; i < 5; ++i) queue.offer("line\n");
  EXPECT_EQ(queue.dropped(), 2u);
  std::vector<std::string> taken;
  ASSERT_TRUE(queue.take_all(taken));
  EXPECT_EQ(taken.size(), 3u);
  queue.close();
  EXPECT_FALSE(queue.offer("late\n"));
  EXPECT_FALSE(queue.take_all(taken));
}

TEST(FileWriterGuard, DroppingTheGuardWritesEverythingQueued) {
  TempDir dir;
  auto file = std::make_unique<DailyFile>(dir.path(), "x.log");
  ASSERT_TRUE(file->open().ok());
  const auto path = file->current_path();
  auto guard = FileWriterGuard::start(std::move(file));
  ASSERT_TRUE(guard.ok());
  auto queue = guard.value()->queue();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) queue->offer("t" + std::to_string(t) + "\n");
    });
  }
  for (auto& w : writers) w.join();
  guard.value().reset();
  const std::string content = read_file(path);
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 4000);
}

}  // namespace
}  // namespace vyx::log
