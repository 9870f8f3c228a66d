// init_logging sets up a process-wide facility once, so each case runs in a child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "log/log.h"
#include "log/log_line.h"
#include "support/temp_dir.h"

namespace vyx::log {
namespace {

using vyx::testing::read_file;
using vyx::testing::TempDir;

// The name ends in the UTC date of the moment of the call, so a test that straddles UTC midnight
// would look in the next day's file.
std::filesystem::path today_file(const std::filesystem::path& dir) {
  return dir / ("vyx-wallet-desktop.log." + utc_date(std::chrono::system_clock::now()));
}

// Starts logging with VYX_LOG as given, logs one INFO and one DEBUG line, drops the guard.
void log_two_lines(const std::filesystem::path& dir, const char* vyx_log) {
  // The third argument 1 makes setenv overwrite any VYX_LOG already inherited.
  if (vyx_log) {
    setenv("VYX_LOG", vyx_log, 1);
  } else {
    unsetenv("VYX_LOG");
  }
  auto guard = init_logging(dir);
  // Exit code 3 marks an init error or an empty guard, which keeps it apart from the clean exit 0.
  if (!guard.ok() || !guard.value()) std::_Exit(3);
  VYX_INFO(target::root, "bilgi", quoted("k", "v"));
  VYX_DEBUG(target::net, "ayrıntı");
  // std::_Exit runs no destructors, so resetting the guard here is the only thing that writes out
  // the queued lines.
  guard.value().reset();
  std::_Exit(0);
}

TEST(InitLogging, DefaultFilterWritesInfoButNotDebugToTheDayFile) {
  TempDir dir;
  // EXPECT_EXIT matches its regex against the child's standard error, so the INFO line must also
  // reach stderr.
  EXPECT_EXIT(log_two_lines(dir.path() / "logs", nullptr), ::testing::ExitedWithCode(0), "bilgi");
  const std::string content = read_file(today_file(dir.path() / "logs"));
  EXPECT_NE(content.find(" INFO vyx_wallet_desktop_lib: bilgi k=\"v\"\n"), std::string::npos);
  EXPECT_EQ(content.find("ayrıntı"), std::string::npos);
}

TEST(InitLogging, DebugFilterAndSameDayRestartAppend) {
  TempDir dir;
  // Two runs on the same day each write two lines, so the file ends with four newlines, which
  // shows the second run appended instead of truncating.
  EXPECT_EXIT(log_two_lines(dir.path(), "debug"), ::testing::ExitedWithCode(0), "ayrıntı");
  EXPECT_EXIT(log_two_lines(dir.path(), "debug"), ::testing::ExitedWithCode(0), "ayrıntı");
  const std::string content = read_file(today_file(dir.path()));
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 4);
  EXPECT_NE(content.find("DEBUG vyx_wallet_desktop_lib::net: ayrıntı\n"), std::string::npos);
}

TEST(InitLogging, EmptyFilterWritesNothingAnywhere) {
  for (const char* value : {"", ",,"}) {
    TempDir dir;
    // The regex matches only an empty standard error stream.
    EXPECT_EXIT(log_two_lines(dir.path(), value), ::testing::ExitedWithCode(0), "^$");
    EXPECT_EQ(read_file(today_file(dir.path())), "");
  }
}

void init_twice(const std::filesystem::path& dir) {
  auto first = init_logging(dir);
  auto second = init_logging(dir);
  // Exit 0 requires the first call to give a guard and the second to succeed with an empty one.
  std::_Exit(first.ok() && first.value() && second.ok() && !second.value() ? 0 : 1);
}

TEST(InitLogging, SecondCallAnswersNothingAndDoesNotFail) {
  TempDir dir;
  EXPECT_EXIT(init_twice(dir.path()), ::testing::ExitedWithCode(0), "");
}

void init_in(const std::filesystem::path& dir) {
  auto guard = init_logging(dir);
  std::_Exit(guard.ok() ? 0 : 1);
}

TEST(InitLogging, FailsWhenTheDayFileCannotBeOpened) {
  TempDir dir;
  // A regular file at the logs path stops the day file from being created, so init_logging fails
  // and the child exits with 1.
  vyx::testing::write_file(dir.path() / "logs", "not a folder");
  EXPECT_EXIT(init_in(dir.path() / "logs"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace vyx::log
