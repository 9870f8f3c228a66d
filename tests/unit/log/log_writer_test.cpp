#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/unique_fd.h"
#include "log/log_writer.h"
#include "support/file_mode.h"
#include "support/poll.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace vyx::log {
namespace {

using namespace std::chrono;
using vyx::testing::mode_of;
using vyx::testing::read_file;
using vyx::testing::SmallTmpfs;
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
    first.write({"one\n"});
  }
  // A restart on the same day continues the same file.
  DailyFile file(dir.path() / "logs", "vyx-wallet-desktop.log", clock);
  ASSERT_TRUE(file.open().ok());
  file.write({"two\n"});
  now = (kBeforeMidnight + seconds(1)).time_since_epoch().count();
  file.write({"three\n"});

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
  file.write({"next day\n"});
  EXPECT_EQ(mode_of(logs / "vyx-wallet-desktop.log.2026-12-15"), 0600u);
}

// Fatal at start-up, with the reason: the retried open after a failed mkdir would only say
// that the folder is missing.
TEST(DailyFile, OpenFailsWithTheReasonWhenTheFolderCannotBeWritten) {
  TempDir dir;
  const auto clock = [] { return kBeforeMidnight; };
  const std::string name = "vyx-wallet-desktop.log.2026-12-14";
  vyx::testing::write_file(dir.path() / "blocked", "a file where the folder should be");
  DailyFile blocked(dir.path() / "blocked", "vyx-wallet-desktop.log", clock);
  auto opened = blocked.open();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "failed to create log file " +
                                (dir.path() / "blocked" / name).string() +
                                ": Not a directory (os error 20)");

  SmallTmpfs read_only(16 * 1024, /*read_only=*/true);
  if (!read_only.mounted()) GTEST_SKIP() << read_only.skip_reason();
  const auto logs = read_only / "data" / "logs";
  DailyFile file(logs, "vyx-wallet-desktop.log", clock);
  opened = file.open();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "failed to create log file " + (logs / name).string() +
                                ": Read-only file system (os error 30)");
}

// Anything but a regular file in the place of the day's file takes none of the day's lines,
// and neither opening nor writing waits on it; start-up goes on.
TEST(DailyFile, OnlyARegularFileIsWritten) {
  TempDir dir;
  const auto clock = [] { return kBeforeMidnight; };
  const auto logs = dir.path() / "logs";
  const auto today = logs / "vyx-wallet-desktop.log.2026-12-14";
  const auto target = dir.path() / "target";
  std::filesystem::create_directories(logs);
  vyx::testing::write_file(target, "the link's target\n");
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  UniqueFd reader;  // a reader that never reads
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(today.c_str(), 0600), 0); }},
      {"FIFO with a reader",
       [&] {
         ASSERT_EQ(::mkfifo(today.c_str(), 0600), 0);
         reader.reset(::open(today.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
         ASSERT_TRUE(reader);
       }},
      {"symbolic link", [&] { std::filesystem::create_symlink(target, today); }},
      {"folder", [&] { std::filesystem::create_directory(today); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(today);
    c.make();
    DailyFile file(logs, "vyx-wallet-desktop.log", clock);
    ASSERT_TRUE(file.open().ok());
    const std::vector<std::string> lines(3, std::string(40000, 'x') + "\n");
    EXPECT_EQ(file.write(lines), lines.size());
    if (reader) {
      char byte = 0;
      EXPECT_EQ(::read(reader.get(), &byte, 1), 0) << "nothing was written into the pipe";
      reader.reset();
    }
  }
  EXPECT_EQ(read_file(target), "the link's target\n");
}

// On a full disk a batch stops part-way: the file keeps only its whole lines, the rest count
// as lost, and writing goes on once there is room again.
TEST(DailyFile, ALineIsWrittenWholeOrNotAtAll) {
  SmallTmpfs disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  DailyFile file(disk.path(), "x.log", [] { return kBeforeMidnight; });
  ASSERT_TRUE(file.open().ok());
  ASSERT_EQ(file.write({"first\n"}), 0u);
  disk.fill();  // what is left is the rest of the log file's own page

  std::vector<std::string> batch;
  for (int i = 0; i < 10; ++i)
    batch.push_back("line " + std::to_string(i) + std::string(990, '.') + "\n");
  const std::size_t lost = file.write(batch);
  ASSERT_GT(lost, 0u);
  ASSERT_LT(lost, batch.size()) << "some of the batch fit";
  std::string expected = "first\n";
  for (std::size_t i = 0; i < batch.size() - lost; ++i) expected += batch[i];
  EXPECT_EQ(read_file(file.current_path()), expected);

  // Longer than the room the cut left in the page.
  EXPECT_EQ(file.write({std::string(200, 's') + "\n"}), 1u);
  EXPECT_EQ(read_file(file.current_path()), expected);
  disk.free_space();
  EXPECT_EQ(file.write({"after\n"}), 0u);
  EXPECT_EQ(read_file(file.current_path()), expected + "after\n");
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

// Lines the file could not take count as dropped, as the queue's own losses do.
TEST(FileWriterGuard, LinesLostOnAFullDiskCountAsDropped) {
  SmallTmpfs disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  auto file = std::make_unique<DailyFile>(disk.path(), "x.log");
  ASSERT_TRUE(file->open().ok());
  const auto path = file->current_path();
  auto guard = FileWriterGuard::start(std::move(file));
  ASSERT_TRUE(guard.ok());
  auto queue = guard.value()->queue();
  // A whole page: once the disk is full, no byte of a later line fits.
  const std::string page(4095, 'p');
  queue->offer(page + "\n");
  ASSERT_TRUE(vyx::testing::poll_until([&] { return read_file(path).size() == 4096; }));
  disk.fill();
  for (int i = 0; i < 5; ++i) queue->offer("lost\n");
  EXPECT_TRUE(vyx::testing::poll_until([&] { return queue->dropped() == 5; })) << queue->dropped();
  disk.free_space();
  queue->offer("after\n");
  guard.value().reset();
  EXPECT_EQ(read_file(path), page + "\nafter\n");
}

// The exit never waits on a writer held up in the file system beyond the bound; the writer
// then finishes on its own.
TEST(FileWriterGuard, DroppingTheGuardWaitsForAHeldUpWriterOnlyUpToTheBound) {
  struct Hold {
    std::mutex mu;
    std::condition_variable cv;
    bool armed = false;
    bool entered = false;
    bool released = false;
  };
  auto hold = std::make_shared<Hold>();
  TempDir dir;
  // The writer asks the clock first in every write: held there, it is as stuck as in a write
  // to a hung file system.
  auto file = std::make_unique<DailyFile>(dir.path(), "x.log", [hold] {
    std::unique_lock lock(hold->mu);
    if (hold->armed) {
      hold->entered = true;
      hold->cv.notify_all();
      hold->cv.wait(lock, [&] { return hold->released; });
    }
    return kBeforeMidnight;
  });
  ASSERT_TRUE(file->open().ok());
  const auto path = file->current_path();
  {
    std::lock_guard lock(hold->mu);
    hold->armed = true;
  }
  auto guard = FileWriterGuard::start(std::move(file), kLogQueueCapacity, milliseconds(50));
  ASSERT_TRUE(guard.ok());
  guard.value()->queue()->offer("held\n");
  {
    std::unique_lock lock(hold->mu);
    ASSERT_TRUE(
        hold->cv.wait_for(lock, vyx::testing::kHangDeadline, [&] { return hold->entered; }));
  }

  auto dropped = std::async(std::launch::async, [&] { guard.value().reset(); });
  const bool returned = dropped.wait_for(vyx::testing::kHangDeadline) == std::future_status::ready;
  {
    std::lock_guard lock(hold->mu);
    hold->released = true;
  }
  hold->cv.notify_all();
  EXPECT_TRUE(returned) << "the guard waited for the writer";
  dropped.wait();
  // The writer owns the file and the clock: both go when it has finished.
  EXPECT_TRUE(vyx::testing::poll_until([&] { return hold.use_count() == 1; }));
  EXPECT_EQ(read_file(path), "held\n");
}

}  // namespace
}  // namespace vyx::log
