// Routing of stream messages to page events, and the back-off growth.
#include <gtest/gtest.h>

#include "log/log_testing.h"
#include "stream/ws.h"
#include "support/fake_platform.h"

namespace vyx {
namespace {

using namespace std::chrono_literals;

// One broadcast event, reduced to its name and compact payload so that routing results compare as
// plain values.
struct Routed {
  std::string event;
  std::string payload;  // compact JSON
  bool operator==(const Routed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Routed& r) {
  return os << r.event << " " << r.payload;
}

class WsRoute : public ::testing::Test {
 protected:
  // Clears earlier events, routes one message, and collects what it emitted, checking that no
  // event carries a window label.
  std::vector<Routed> route(std::string_view text) {
    platform.clear_events();
    route_ws_message(app, text, signal.second);
    std::vector<Routed> out;
    for (const auto& e : platform.events()) {
      EXPECT_FALSE(e.label.has_value()) << "events go to every window";
      out.push_back({e.event, to_compact(e.payload)});
    }
    return out;
  }

  testing::FakePlatform platform;
  Runtime runtime{1, 1};
  // Members initialize in declaration order. The app takes platform and runtime, and the stop
  // signal uses the runtime's executor, so both must stay declared after those two.
  App app{platform, runtime, build_app_config()};
  std::pair<StopSender, StopReceiver> signal = make_stop_signal(runtime.executor());
};

TEST_F(WsRoute, SendsOneEventPerKnownMemberInKeyOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Routed> events;
  };
  // Known members balances and deposit_address become ws:<name> events with the value passed
  // through unchanged. Any key that starts with "private." and ends with ".inbox" becomes
  // ws:inbox, and the prefix and suffix may share one dot. Events follow sorted key order rather
  // than text order, and a duplicate key keeps its last value. Anything that is not a single valid
  // JSON object within the nesting limit emits nothing; brackets inside strings do not count
  // toward nesting.
  const std::vector<Case> cases = {
      {"several members, key order",
       R"({"deposit_address":{"address":"T1","currency":"trx"},"balances":[{"currency":"btc","balance":"0.5"}],"event":"update"})",
       {{"ws:balances", R"([{"balance":"0.5","currency":"btc"}])"},
        {"ws:deposit_address", R"({"address":"T1","currency":"trx"})"}}},
      {"values of any type, unchanged",
       R"({"balances":null,"deposit_address":"x"})",
       {{"ws:balances", "null"}, {"ws:deposit_address", R"("x")"}}},
      {"uid inbox", R"({"private.ID123ABC.inbox":{"id":7}})", {{"ws:inbox", R"({"id":7})"}}},
      {"shared dot", R"({"private.inbox":1})", {{"ws:inbox", "1"}}},
      {"two inboxes in key order",
       R"({"private.b.inbox":2,"private.a.inbox":1})",
       {{"ws:inbox", "1"}, {"ws:inbox", "2"}}},
      {"prefix alone", R"({"private.":1})", {}},
      {"suffix alone", R"({"x.inbox":1})", {}},
      {"case matters", R"({"Balances":1,"private.X.Inbox":2})", {}},
      {"skipped keys", R"({"event":"x","stream":["balances"],"success":true})", {}},
      {"last duplicate wins", R"({"balances":1,"balances":2})", {{"ws:balances", "2"}}},
      {"empty object", "{}", {}},
      {"array", R"([{"balances":1}])", {}},
      {"number", "42", {}},
      {"string", R"("balances")", {}},
      {"invalid JSON", R"({"balances":)", {}},
      {"trailing text", R"({"balances":1} x)", {}},
      {"empty text", "", {}},
      {"invalid UTF-8", "{\"balances\":\"\xff\"}", {}},
      {"nesting too deep",
       "{\"balances\":" + std::string(200, '[') + std::string(200, ']') + "}",
       {}},
      {"brackets in strings do not count",
       "{\"balances\":\"" + std::string(200, '[') + "\"}",
       {{"ws:balances", "\"" + std::string(200, '[') + "\""}}},
  };
  // At info level none of these cases, not even rejected text, may write a log line.
  log::CaptureLogs logs(*log::Filter::parse("info"));
  for (const auto& c : cases) {
    EXPECT_EQ(route(c.text), c.events) << c.name;
  }
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(WsRoute, UnknownKeysAreLoggedAtDebugOnlyAndDoNotStopTheOthers) {
  log::CaptureLogs logs;
  // Unknown keys are logged one per line at debug, in sorted key order, with the key quoted and
  // escaped. "event" is skipped without a log, and balances is still routed.
  EXPECT_EQ(route(R"({"zeta":1,"balances":2,"private.":3,"event":4,"a\"b":5})"),
            (std::vector<Routed>{{"ws:balances", "2"}}));
  EXPECT_EQ(logs.entries(),
            (std::vector<std::string>{
                "DEBUG vyx_wallet_desktop_lib::ws: ws bilinmeyen akış key=\"a\\\"b\"",
                "DEBUG vyx_wallet_desktop_lib::ws: ws bilinmeyen akış key=\"private.\"",
                "DEBUG vyx_wallet_desktop_lib::ws: ws bilinmeyen akış key=\"zeta\"",
            }));
}

TEST(WsBackoff, GrowsByHalfUpToTheMaximum) {
  const WsTimings defaults;
  std::vector<double> seconds;
  // Starting from the 1s minimum, each wait is multiplied by 1.5 and capped at the 30s maximum.
  // For example, 25.62890625 × 1.5 = 38.44 is held at 30.
  for (auto wait = defaults.backoff_min; seconds.size() < 12; wait = next_backoff(wait, defaults)) {
    seconds.push_back(static_cast<double>(wait.count()) / 1e9);
  }
  EXPECT_EQ(seconds, (std::vector<double>{1, 1.5, 2.25, 3.375, 5.0625, 7.59375, 11.390625,
                                          17.0859375, 25.62890625, 30, 30, 30}));
}

// The product is rounded to the nearest nanosecond, so 3ns × 1.25 becomes 4ns and 1s / 3 becomes
// 333333333ns. A factor below 1 shrinks the wait rather than growing it.
TEST(WsBackoff, RoundsToTheNanosecond) {
  WsTimings t;
  t.backoff_max = 1h;
  EXPECT_EQ(next_backoff(10ms, t), 15ms);
  t.backoff_factor = 1.25;
  EXPECT_EQ(next_backoff(3ns, t), 4ns);  // 3.75 ns
  t.backoff_factor = 1.0 / 3.0;
  EXPECT_EQ(next_backoff(1s, t), 333333333ns);
}

}  // namespace
}  // namespace vyx
