/*
 * Runs the QA self-test probes. setup_qa_probes records one probe in the App and starts a detached
 * watchdog thread. The first finished load of the main window completes the start-up probe, and
 * qa_ready steps the windows probe through compact and tray. Each outcome is one compact JSON line
 * in the probe's file, followed by a platform exit. If the timeout passes with no result, the
 * watchdog writes a timeout line and ends the process at once.
 */
#include "shell/qa_probe.h"

#include <cstdlib>
#include <thread>

#include "app/config.h"
#include "base/file_io.h"
#include "base/json_util.h"
#include "desktop/tray/tray_popover.h"
#include "log/log.h"

namespace vyx {

namespace {

Status write_result(const std::filesystem::path& path, std::string_view line) {
  return write_whole_file(path, line, /*sync=*/false);
}

std::string line_of(const json& object) {
  return to_compact(object) + "\n";
}

// A status error counts as absent; any existing entry counts as a result, whatever its type.
bool result_exists(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

json windows_timeout_object(const QaWindowsProbe& probe, std::uint8_t step) {
  return json{{"compact_ms", probe.compact_ms.load()},
              {"error", "timeout"},
              {"ok", false},
              {"probe", "windows"},
              {"step", step == 0 ? "compact" : "tray"}};
}

}  // namespace

void hard_exit(int code) {
  // std::_Exit ends the process without atexit handlers or static destructors, so no event-loop
  // teardown runs.
  std::_Exit(code);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto d = std::chrono::steady_clock::now() - start;
  // Truncated, not rounded: 1999.9 ms since start gives 1999.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

Status setup_qa_probes(App& app, const std::optional<std::filesystem::path>& startup_path,
                       const std::optional<std::filesystem::path>& windows_path,
                       std::chrono::steady_clock::time_point start) {
  try {
    if (startup_path) {
      VYX_INFO(log::target::qa_probe, "QA açılış sondası kuruldu",
               log::display("path", startup_path->string()));
      app.records.qa_startup =
          std::make_shared<QaStartupProbe>(QaStartupProbe{*startup_path, start});
      // std::thread throws std::system_error when it cannot start, which the catch turns into a
      // setup failure. The windows watchdog shares the probe so it sees later step changes.
      std::thread(qa_startup_watchdog, *startup_path, QA_STARTUP_TIMEOUT, hard_exit).detach();
    } else if (windows_path) {
      VYX_INFO(log::target::qa_probe, "QA pencere sondası kuruldu",
               log::display("path", windows_path->string()));
      auto probe = std::make_shared<QaWindowsProbe>();
      probe->path = *windows_path;
      probe->start = start;
      app.records.qa_windows = probe;
      std::thread(qa_windows_watchdog, probe, QA_WINDOWS_TIMEOUT, hard_exit).detach();
    }
  } catch (const std::system_error& e) {
    return Err(std::string(e.what()));
  }
  return {};
}

void on_page_load(App& app, std::string_view label, platform::PageLoad event) {
  if (event == platform::PageLoad::Finished && label == kMainWindowLabel) {
    write_startup_probe_result(app);
  }
}

void write_startup_probe_result(App& app) {
  const auto probe = app.records.qa_startup;
  if (!probe) return;
  const json result = {{"build", kBuildFlavour},
                       {"ok", true},
                       {"platform", kPlatformName},
                       {"probe", "startup"},
                       {"ready_ms", elapsed_ms(probe->start)},
                       {"version", app.config().version.text()}};
  if (auto written = write_result(probe->path, line_of(result)); !written) {
    VYX_ERROR(log::target::qa_probe, "QA sondası yazılamadı",
              log::display("error", written.error()));
  } else {
    VYX_INFO(log::target::qa_probe, "QA sondası yazıldı; çıkılıyor",
             log::display("path", probe->path.string()));
  }
  // The exit code is 0 whether or not the line was written; a write failure is only logged.
  app.platform().exit(0);
}

void qa_ready(const AppHandle& app, std::string_view what) {
  const auto probe = app->records.qa_windows;
  if (!probe) return;
  const std::uint64_t ms = elapsed_ms(probe->start);
  const std::uint8_t step = probe->step.load();

  // Steps only move forward: compact at 0, then tray at 1, and any other report, a repeated
  // compact included, is ignored. Both times count from the same start: compact at 1200 ms and
  // tray at 1850 ms record compact_ms 1200 and tray_ms 1850.
  if (what == "compact" && step == 0) {
    probe->compact_ms.store(ms);
    probe->step.store(1);
    VYX_INFO(log::target::qa_probe, "QA: compact penceresi çizildi; tepsi popover'ı açılıyor",
             log::unum("ms", ms));
    spawn_tray_popover_toggle(app);
  } else if (what == "tray" && step == 1) {
    // Step 2 is stored before the write, so a watchdog waking now returns instead of writing a
    // timeout.
    probe->step.store(2);
    const json result = {{"build", kBuildFlavour},
                         {"compact_ms", probe->compact_ms.load()},
                         {"ok", true},
                         {"platform", kPlatformName},
                         {"probe", "windows"},
                         {"tray_ms", ms},
                         {"version", app->config().version.text()}};
    if (auto written = write_result(probe->path, line_of(result)); !written) {
      VYX_ERROR(log::target::qa_probe, "QA pencere sondası yazılamadı",
                log::display("error", written.error()));
    } else {
      VYX_INFO(log::target::qa_probe, "QA pencere sondası yazıldı; çıkılıyor");
    }
    app->platform().exit(0);
  } else if (what == "compact-invalid" && step < 2) {
    // A rejected compact window ends the probe from step 0 or 1 with exit code 2.
    probe->step.store(2);
    const json result = {{"error", "compact args invalid"},
                         {"ok", false},
                         {"probe", "windows"},
                         {"step", "compact"}};
    (void)write_result(probe->path, line_of(result));
    app->platform().exit(2);
  }
}

void qa_startup_watchdog(std::filesystem::path path, std::chrono::steady_clock::duration timeout,
                         HardExit exit) {
  std::this_thread::sleep_for(timeout);
  // An existing file means the result was written; otherwise the fixed timeout line goes out and
  // the process ends with code 2.
  if (result_exists(path)) return;
  (void)write_result(path, kStartupTimeoutLine);
  exit(2);
}

void qa_windows_watchdog(std::shared_ptr<QaWindowsProbe> probe,
                         std::chrono::steady_clock::duration timeout, HardExit exit) {
  std::this_thread::sleep_for(timeout);
  const std::uint8_t step = probe->step.load();
  if (step == 2) return;
  if (result_exists(probe->path)) return;
  (void)write_result(probe->path, line_of(windows_timeout_object(*probe, step)));
  exit(2);
}

}  // namespace vyx
