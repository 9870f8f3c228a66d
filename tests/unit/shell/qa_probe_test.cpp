/*
 * Tests for the QA probes. A startup probe writes a result when the main window finishes loading,
 * a windows probe advances on qa_ready reports, and watchdogs write a timeout line when either
 * probe takes too long. Each probe writes a single JSON line to its file, then ends the run
 * through the platform exit code or a HardExit callback. The windows probe moves through a step
 * counter (0 waits for the compact window, 1 for the tray, 2 means finished), and qa_ready and the
 * watchdog both act on that counter.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "log/log_testing.h"
#include "shell/qa_probe.h"
#include "support/test_app.h"

namespace vyx {
namespace {

using testing::read_file;
using namespace std::chrono_literals;

struct ExitRecorder {
  // Starts at -1 so that "exit never called" can be told apart from an exit with 0. The atomic is
  // shared so that the callback's copy writes where the test reads.
  std::shared_ptr<std::atomic<int>> code = std::make_shared<std::atomic<int>>(-1);
  HardExit fn() {
    return [c = code](int v) { c->store(v); };
  }
};

TEST(QaSetup, NoOptionsRegisterNothing) {
  testing::TestApp t;
  ASSERT_TRUE(setup_qa_probes(*t.app, std::nullopt, std::nullopt, {}).ok());
  EXPECT_FALSE(t.app->records.qa_startup);
  EXPECT_FALSE(t.app->records.qa_windows);
  // qa_ready without the windows probe answers null and writes nothing.
  EXPECT_EQ(t.invoke("qa_ready", {{"what", "compact"}})->text, "null");
}

TEST(QaSetup, BothOptionsSetUpOnlyTheStartupProbe) {
  testing::TestApp t;
  log::CaptureLogs logs;
  // With both paths given, only the startup probe is registered. The windows path is dropped, so
  // app_info still reports qaProbe as null, and the setup log line ends with the path and a
  // newline.
  ASSERT_TRUE(
      setup_qa_probes(*t.app, t.dir / "s.json", t.dir / "w.json", std::chrono::steady_clock::now())
          .ok());
  EXPECT_TRUE(t.app->records.qa_startup);
  EXPECT_FALSE(t.app->records.qa_windows);
  EXPECT_NE(t.invoke("app_info")->text.find(R"("qaProbe":null)"), std::string::npos);
  EXPECT_TRUE(
      logs.contains("INFO vyx_wallet_desktop_lib::qa_probe: QA açılış sondası kuruldu path=" +
                    (t.dir / "s.json").string() + "\n"));
}

TEST(StartupProbe, OnlyTheFinishedLoadOfMainWritesTheResult) {
  testing::TestApp t;
  const auto path = t.dir / "startup.json";
  // The old content is longer than the result line. If the result only overwrote the start of the
  // file, leftover text would make the parse below fail.
  testing::write_file(path, "old content that is longer than the result line ............");
  t.app->records.qa_startup =
      std::make_shared<QaStartupProbe>(QaStartupProbe{path, std::chrono::steady_clock::now()});

  // Finished loads of other windows and a Started load of main must neither write nor exit.
  on_page_load(*t.app, "tray", platform::PageLoad::Finished);
  on_page_load(*t.app, "receive-compact", platform::PageLoad::Finished);
  on_page_load(*t.app, "main", platform::PageLoad::Started);
  EXPECT_FALSE(t.platform.exit_code());

  on_page_load(*t.app, "main", platform::PageLoad::Finished);
  EXPECT_EQ(t.platform.exit_code(), 0);
  const json result = json::parse(read_file(path));
  EXPECT_EQ(read_file(path).back(), '\n');
  EXPECT_TRUE(result["ready_ms"].is_number_unsigned());
  // ready_ms depends on timing, so it is zeroed before the remaining sorted keys are compared.
  json expected = result;
  expected["ready_ms"] = 0;
  EXPECT_EQ(
      to_compact(expected),
      R"({"build":"qa","ok":true,"platform":"windows","probe":"startup","ready_ms":0,"version":"0.1.6"})");
}

TEST(StartupProbe, AnUnwritableResultIsLoggedAndStillExitsWithZero) {
  testing::TestApp t;
  log::CaptureLogs logs;
  t.app->records.qa_startup = std::make_shared<QaStartupProbe>(
      QaStartupProbe{t.dir / "missing-folder/r.json", std::chrono::steady_clock::now()});
  // A write failure does not change the outcome: the OS error is logged and the run still ends
  // with 0.
  write_startup_probe_result(*t.app);
  EXPECT_EQ(t.platform.exit_code(), 0);
  EXPECT_TRUE(logs.contains(
      "ERROR vyx_wallet_desktop_lib::qa_probe: QA sondası yazılamadı error=No such file or "
      "directory (os error 2)"));
}

TEST(StartupWatchdog, WritesTheFixedTimeoutLineUnlessTheResultExists) {
  testing::TestApp t;
  ExitRecorder exit;
  // With a 1ms timeout and no result file yet, the watchdog writes the fixed 49-byte timeout line,
  // newline included, and exits with 2.
  qa_startup_watchdog(t.dir / "r.json", 1ms, exit.fn());
  EXPECT_EQ(exit.code->load(), 2);
  EXPECT_EQ(read_file(t.dir / "r.json"),
            "{\"probe\":\"startup\",\"ok\":false,\"error\":\"timeout\"}\n");
  EXPECT_EQ(kStartupTimeoutLine.size(), 49u);

  ExitRecorder second;
  // The result file now exists, so the second watchdog neither writes nor calls its exit, leaving
  // the code at -1.
  qa_startup_watchdog(t.dir / "r.json", 1ms, second.fn());
  EXPECT_EQ(second.code->load(), -1);
}

class WindowsProbe : public ::testing::Test {
 protected:
  // Each test gets a probe at step 0 with its own result file, registered on the fixture's app.
  void SetUp() override {
    probe = std::make_shared<QaWindowsProbe>();
    probe->path = t.dir / "windows.json";
    probe->start = std::chrono::steady_clock::now();
    t.app->records.qa_windows = probe;
  }
  std::string result() { return read_file(probe->path); }
  testing::TestApp t;
  std::shared_ptr<QaWindowsProbe> probe;
};

TEST_F(WindowsProbe, CompactThenTrayWritesTheSuccessLine) {
  log::CaptureLogs logs;
  EXPECT_EQ(t.invoke("qa_ready", {{"what", "tray"}})->text, "null");  // out of order: ignored
  EXPECT_EQ(probe->step.load(), 0);
  t.invoke("qa_ready", {{"what", "compact"}});
  EXPECT_EQ(probe->step.load(), 1);
  const auto compact_ms = probe->compact_ms.load();
  t.invoke("qa_ready", {{"what", "compact"}});  // a second report keeps the first time
  EXPECT_EQ(probe->compact_ms.load(), compact_ms);
  EXPECT_FALSE(t.platform.exit_code());

  // The tray report at step 1 writes the success line with both timings and exits with 0.
  t.invoke("qa_ready", {{"what", "tray"}});
  EXPECT_EQ(t.platform.exit_code(), 0);
  json line = json::parse(result());
  EXPECT_EQ(line["compact_ms"], compact_ms);
  line["compact_ms"] = 1;
  line["tray_ms"] = 2;
  EXPECT_EQ(
      to_compact(line),
      R"({"build":"qa","compact_ms":1,"ok":true,"platform":"windows","probe":"windows","tray_ms":2,"version":"0.1.6"})");
  EXPECT_TRUE(logs.contains("QA: compact penceresi çizildi; tepsi popover'ı açılıyor ms="));
  EXPECT_TRUE(logs.contains(
      "INFO vyx_wallet_desktop_lib::qa_probe: QA pencere sondası yazıldı; çıkılıyor\n"));

  // Once finished, nothing acts again.
  t.invoke("qa_ready", {{"what", "compact-invalid"}});
  EXPECT_EQ(t.platform.exit_code(), 0);
}

TEST_F(WindowsProbe, CompactInvalidEndsWithTwoFromEitherStep) {
  for (int step : {0, 1}) {
    probe->step = static_cast<std::uint8_t>(step);
    // A fresh app for each step gives a new platform whose exit code is still unset, while the
    // probe and its result file stay shared.
    testing::TestApp fresh;
    fresh.app->records.qa_windows = probe;
    fresh.invoke("qa_ready", {{"what", "compact-invalid"}});
    EXPECT_EQ(fresh.platform.exit_code(), 2);
    EXPECT_EQ(result(),
              "{\"error\":\"compact args "
              "invalid\",\"ok\":false,\"probe\":\"windows\",\"step\":\"compact\"}\n");
    // compact-invalid moves the probe to step 2 from either earlier step.
    EXPECT_EQ(probe->step.load(), 2);
  }
}

TEST_F(WindowsProbe, WatchdogNamesTheStepItWasWaitingFor) {
  ExitRecorder exit;
  // At step 0 the timeout line names the compact step and reports compact_ms as 0.
  qa_windows_watchdog(probe, 1ms, exit.fn());
  EXPECT_EQ(exit.code->load(), 2);
  EXPECT_EQ(result(),
            "{\"compact_ms\":0,\"error\":\"timeout\",\"ok\":false,\"probe\":\"windows\",\"step\":"
            "\"compact\"}\n");

  std::filesystem::remove(probe->path);
  // At step 1 the line names the tray step and carries the compact time already recorded.
  probe->step = 1;
  probe->compact_ms = 812;
  ExitRecorder second;
  qa_windows_watchdog(probe, 1ms, second.fn());
  EXPECT_EQ(result(),
            "{\"compact_ms\":812,\"error\":\"timeout\",\"ok\":false,\"probe\":\"windows\",\"step\":"
            "\"tray\"}\n");

  // A finished probe makes the watchdog do nothing.
  probe->step = 2;
  ExitRecorder finished;
  qa_windows_watchdog(probe, 1ms, finished.fn());
  EXPECT_EQ(finished.code->load(), -1);
}

}  // namespace
}  // namespace vyx
