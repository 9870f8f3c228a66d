// The compact receive window: one deposit address in a small always-on-top window.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "app/api_error.h"
#include "app/app.h"
#include "base/result.h"
#include "platform/platform.h"

namespace vyx {

// The texts the window shows. They end up inside its start-up script, hence the strict rules.
struct CompactArgs {
  std::string currency;
  std::string ticker;
  std::string network;
  std::string address;

  bool operator==(const CompactArgs&) const = default;
};

// The arguments of the compact window opened last; set on each successful opening, never
// cleared (closing the window leaves it as it was).
struct CompactState {
  std::mutex mu;
  std::optional<CompactArgs> last;
};

// Checks currency, ticker, address and network, in this order; lengths count characters.
bool compact_args_valid(const CompactArgs& args);

// {"currency":…,"ticker":…,"network":…,"address":…} as compact JSON; fails only on text that is
// not UTF-8.
Result<std::string> compact_args_json(const CompactArgs& args);

// "VYX Wallet · <ticker> · <network>"
std::string compact_title(const CompactArgs& args);

platform::WindowSpec compact_window_spec(const CompactArgs& args, const std::string& args_json);

// How long a replaced window may take to go away, and how often to look.
struct CompactTimings {
  std::chrono::steady_clock::duration destroy_deadline = std::chrono::seconds(3);
  std::chrono::steady_clock::duration poll = std::chrono::milliseconds(30);
};

// Opens the window "receive-compact" for checked arguments: re-focuses it when it already shows
// the same ones, otherwise replaces it. Runs on the runtime.
Task<Result<void, ApiError>> open_compact_window(AppHandle app, CompactArgs args,
                                                 CompactTimings timings = {});

}  // namespace vyx
