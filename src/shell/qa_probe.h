// The QA self-test probes: how long start-up takes, and whether the two side windows render.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "platform/platform.h"

namespace vyx {

inline constexpr std::chrono::seconds QA_STARTUP_TIMEOUT{30};
inline constexpr std::chrono::seconds QA_WINDOWS_TIMEOUT{45};

struct QaStartupProbe {
  std::filesystem::path path;
  std::chrono::steady_clock::time_point start;
};

struct QaWindowsProbe {
  std::filesystem::path path;
  std::chrono::steady_clock::time_point start;
  std::atomic<std::uint64_t> compact_ms{0};
  std::atomic<std::uint8_t> step{0};  // 0 waiting for compact, 1 waiting for tray, 2 finished
};

// Ends the process at once, without the event loop's clean-up (the watchdogs' way out).
using HardExit = std::function<void(int code)>;
void hard_exit(int code);

// The set-up step of the probes: registers the probe record and starts its watchdog thread.
// With both paths only the start-up probe runs.
Status setup_qa_probes(App& app, const std::optional<std::filesystem::path>& startup_path,
                       const std::optional<std::filesystem::path>& windows_path,
                       std::chrono::steady_clock::time_point start);

// The page-load hook: the first finished load of "main" ends the start-up probe.
void on_page_load(App& app, std::string_view label, platform::PageLoad event);
void write_startup_probe_result(App& app);

// The page's report in the windows probe: "compact", "tray" or "compact-invalid".
void qa_ready(const AppHandle& app, std::string_view what);

void qa_startup_watchdog(std::filesystem::path path, std::chrono::steady_clock::duration timeout,
                         HardExit exit = hard_exit);
void qa_windows_watchdog(std::shared_ptr<QaWindowsProbe> probe,
                         std::chrono::steady_clock::duration timeout, HardExit exit = hard_exit);

// Whole milliseconds since the start instant, truncated.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

// The fixed start-up time-out line (49 bytes with its line break).
inline constexpr std::string_view kStartupTimeoutLine =
    "{\"probe\":\"startup\",\"ok\":false,\"error\":\"timeout\"}\n";

}  // namespace vyx
