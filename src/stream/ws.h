// The private WebSocket stream: one background task per signed-in session that connects, pings,
// reads, reports its state with "ws:state" and reconnects with a growing wait until stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "runtime/runtime.h"
#include "runtime/stop_signal.h"

namespace vyx {

// Times of the stream task. Tests shrink them; the factor logic stays the same.
struct WsTimings {
  // Deadline of one whole attempt: name lookup, TCP, TLS and the upgrade.
  std::chrono::nanoseconds connect_timeout = std::chrono::seconds(5);
  // Period of the text ping; the first goes out one period after the connection opened.
  std::chrono::nanoseconds ping_interval = std::chrono::seconds(30);
  std::chrono::nanoseconds backoff_min = std::chrono::seconds(1);
  double backoff_factor = 1.5;
  std::chrono::nanoseconds backoff_max = std::chrono::seconds(30);
  // How long a stop may take to write its Close frame, counted from the stop: a write still under
  // way (a pong to a peer that reads nothing) is waited for within it, then the socket is closed.
  // The server's answer to the frame is not waited for.
  std::chrono::nanoseconds close_timeout = std::chrono::seconds(5);
};

struct WsTaskInputs {
  AppHandle app;
  std::string url;         // "ws://" or "wss://" stream URL
  std::string cookie;      // "name=value", sent as the Cookie header
  std::string user_agent;  // sent as the User-Agent header
  StopReceiver stop;
  WsTimings timings{};
  // A PEM file of extra trusted roots beside the system's; empty in production.
  std::string extra_ca_file{};
  // Told each back-off wait before it starts; empty in production.
  std::function<void(std::chrono::nanoseconds)> on_backoff{};
  // Called before each received text frame is routed, outside any lock; empty in production.
  std::function<void()> before_route{};
};

// Runs until the stop signal fires (or its sender is dropped), or until the URL proves unusable.
// Start it on the runtime; it never throws. Everything it sends goes through the stop signal:
// the stop itself says "closed" when the task has an attempt or a connection under way, and
// nothing of the task follows.
Task<void> ws_task(WsTaskInputs inputs);

// Turns the text of one received text frame into page events, sent unless `stop` has come: all
// of them or none.
void route_ws_message(App& app, std::string_view text, const StopReceiver& stop);

// The wait after `current`: current x factor in fractional seconds, rounded to the nanosecond,
// and never above the maximum.
std::chrono::nanoseconds next_backoff(std::chrono::nanoseconds current, const WsTimings& timings);

}  // namespace vyx
