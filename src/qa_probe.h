// The QA self-test probes: start-up time and the two side windows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace vyx {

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

}  // namespace vyx
