/*
 * Checks the session lock and connectivity tracking through a test app. This covers
 * lock_configure's clamping, the idle monitor's warning and locking on each tick, locking when the
 * wall clock jumps ahead of the monotonic one, manual locking, the session gate's refusals, and
 * connectivity events. Ticks are driven by hand against ManualClocks, so each test sets exactly
 * how much wall and monotonic time passes between them. Emitted events are read back from the test
 * platform, and log lines from a capture.
 */
#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>

#include "log/log_testing.h"
#include "session/conn.h"
#include "session/lock.h"
#include "session/session_gate.h"
#include "session/session_lock.h"
#include "support/test_app.h"

namespace vyx {
namespace {

using namespace std::chrono_literals;

// The defaults are 35 minutes idle and a 60 s warning. idleMinutes is clamped to 1..1440 and
// stored in seconds. warnSeconds is clamped to 5..600, and a missing or null value resets it to
// 60, not to the previous value.
TEST(LockConfigure, LimitsAreClamped) {
  testing::TestApp t;
  LockState& lock = *t.state().lock;
  EXPECT_EQ(lock.idle_secs.load(), 2100u);
  EXPECT_EQ(lock.warn_secs.load(), 60u);
  struct Case {
    json args;
    std::uint64_t idle, warn;
  };
  const Case cases[] = {
      {{{"idleMinutes", 0}}, 60, 60},
      {{{"idleMinutes", 5000}}, 86400, 60},
      {{{"idleMinutes", 35}, {"warnSeconds", 0}}, 2100, 5},
      {{{"idleMinutes", 1}, {"warnSeconds", 1000}}, 60, 600},
      {{{"idleMinutes", 2}, {"warnSeconds", nullptr}}, 120, 60},
      {{{"idleMinutes", 1440}, {"warnSeconds", 30}}, 86400, 30},
  };
  for (const auto& c : cases) {
    auto r = t.invoke("lock_configure", c.args);
    EXPECT_EQ(r->text, "null") << to_compact(r->value);
    EXPECT_EQ(lock.idle_secs.load(), c.idle) << c.args;
    EXPECT_EQ(lock.warn_secs.load(), c.warn) << c.args;
  }
  // A refused argument stores nothing.
  EXPECT_FALSE(t.invoke("lock_configure", {{"idleMinutes", -1}, {"warnSeconds", 10}})->ok);
  EXPECT_EQ(lock.warn_secs.load(), 30u);
}

// Swaps in a LockState driven by ManualClocks and builds the monitor on the app's session. Every
// tick then sees only the time the test advanced.
class IdleMonitorTest : public ::testing::Test {
 protected:
  IdleMonitorTest() {
    lock = std::make_shared<LockState>(clock.clocks());
    t.state().lock = lock;
    monitor = std::make_unique<IdleMonitor>(t.state().session, lock);
  }
  // Sets the status and a user directly under the session mutex instead of signing in.
  void sign_in(SessionStatus status = SessionStatus::Active) {
    std::lock_guard guard(t.session().mu);
    t.session().inner.status = status;
    t.session().inner.user = SessionUser{"U1", "a@b.c", "active", 0, false, ""};
  }
  // Runs one monitor pass on the runtime's io context and blocks on its future, so its effects are
  // visible when tick() returns.
  void tick() { asio::co_spawn(t.runtime->io(), monitor->tick(), asio::use_future).get(); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& e : t.platform.events()) out.push_back(e.event + " " + e.text);
    return out;
  }

  ManualClocks clock;
  testing::TestApp t;
  std::shared_ptr<LockState> lock;
  std::unique_ptr<IdleMonitor> monitor;
};

// With a 60 s limit and a 600 s warning window, the first tick at 5 s idle already warns,
// reporting 60 − 5 = 55 seconds left. The tick at 10 s adds nothing, because the warning fires
// once per idle period.
TEST_F(IdleMonitorTest, WarnsOncePerIdlePeriodThenLocks) {
  sign_in();
  lock_configure(*lock, 1, 600);  // 60 s limit, warning from the first tick on
  clock.advance(5s);
  tick();
  clock.advance(5s);
  tick();
  EXPECT_EQ(names(), (std::vector<std::string>{"lock:idle_warning {\"seconds\":55}"}));

  // Activity re-arms the warning.
  touch_activity(*lock);
  clock.advance(20s);
  tick();
  EXPECT_EQ(t.platform.events_named("lock:idle_warning").back().text, "{\"seconds\":40}");

  // Idle now reaches 20 + 40 = 60 s, exactly the limit, and that is enough to lock.
  clock.advance(40s);
  log::CaptureLogs logs;
  tick();
  EXPECT_EQ(session_status(t.session()), SessionStatus::Locked);
  auto events = t.platform.events();
  ASSERT_GE(events.size(), 2u);
  // Locking emits the lock event and then a status event carrying the user's public fields.
  EXPECT_EQ(events[events.size() - 2].event + events[events.size() - 2].text,
            "lock:locked{\"reason\":\"idle\"}");
  EXPECT_EQ(
      events.back().text,
      R"({"status":"locked","uid":"U1","email":"a@b.c","deviceRegistered":false,"bioUnlock":false})");
  EXPECT_TRUE(logs.contains("INFO vyx_wallet_desktop_lib::session: kilit reason=\"idle\"\n"));
  // The lock started a new idle period.
  EXPECT_EQ(idle_seconds(*lock), 0u);
}

// PendingEmail counts as signed in for the monitor. The wall-clock gap is measured from the
// previous tick.
TEST_F(IdleMonitorTest, WallClockJumpLocksWithSleep) {
  sign_in(SessionStatus::PendingEmail);
  clock.advance(5s);
  tick();
  clock.advance(5s);
  clock.advance_wall_only(66);  // wall 71 s, monotonic 5 s: more than 60 s of slack
  log::CaptureLogs logs;
  tick();
  EXPECT_EQ(session_status(t.session()), SessionStatus::Locked);
  EXPECT_TRUE(logs.contains(
      "INFO vyx_wallet_desktop_lib::lock: uyku algılandı → kilit wall_d=71 mono_d=5\n"));
  EXPECT_EQ(t.platform.events_named("lock:locked").at(0).text, "{\"reason\":\"sleep\"}");
}

// A wall gap exactly at the slack does not lock, nor does a wall clock stepping back an hour.
// Neither emits anything.
TEST_F(IdleMonitorTest, SlackAndBackwardWallClockLockNothing) {
  sign_in();
  clock.advance(5s);
  clock.advance_wall_only(60);  // exactly the slack
  tick();
  clock.advance_wall_only(-3600);
  clock.advance(5s);
  tick();
  EXPECT_EQ(session_status(t.session()), SessionStatus::Active);
  EXPECT_TRUE(t.platform.events().empty());
}

// Signed-out and already locked sessions are left alone, even after an hour idle and a two-hour
// wall jump.
TEST_F(IdleMonitorTest, NothingHappensWhileSignedOutOrLocked) {
  for (auto status : {SessionStatus::None, SessionStatus::Locked}) {
    sign_in(status);
    lock_configure(*lock, 1, 600);
    clock.advance(3600s);
    clock.advance_wall_only(7200);
    tick();
    EXPECT_EQ(session_status(t.session()), status);
  }
  EXPECT_TRUE(t.platform.events().empty());
}

// A manual lock works without a session. It emits the reason and a status without user fields.
// Asking again while locked emits nothing and ignores the passed reason.
TEST(SessionLock, FromNoneAndWhileLocked) {
  testing::TestApp t;
  EXPECT_EQ(t.invoke("session_lock", json::object(), "tray")->text, "null");
  EXPECT_EQ(session_status(t.session()), SessionStatus::Locked);
  ASSERT_EQ(t.platform.events().size(), 2u);
  EXPECT_EQ(t.platform.events()[0].text, "{\"reason\":\"manual\"}");
  EXPECT_EQ(t.platform.events()[1].text,
            R"({"status":"locked","deviceRegistered":false,"bioUnlock":false})");
  t.platform.clear_events();
  EXPECT_EQ(t.invoke("session_lock", {{"reason", "x"}})->text, "null");
  EXPECT_TRUE(t.platform.events().empty());
}

// A refused api_call resets the idle timer, which was first pushed 100 s back. It neither changes
// connectivity nor emits an event.
TEST(SessionGate, RefusalsCountAsActivityButNotConnectivity) {
  testing::TestApp t;
  log::CaptureLogs logs;
  auto& lock = *t.state().lock;
  {
    std::lock_guard g(lock.mu);
    lock.last_activity -= 100s;
  }
  // Signed out: only the public prefixes pass; "/sonic/public/" is not one.
  auto reply =
      t.invoke("api_call", {{"req", {{"method", "GET"}, {"path", "/sonic/public/config"}}}});
  // The refusal comes back as a locked ApiError with empty codes.
  EXPECT_EQ(to_compact(reply->value), R"({"codes":[],"kind":"locked","message":"session locked"})");
  EXPECT_EQ(idle_seconds(lock), 0u);
  EXPECT_TRUE(
      logs.contains("INFO vyx_wallet_desktop_lib::session: api_call oturum kapısında reddedildi "
                    "path=/sonic/public/config status=None\n"));
  {
    std::lock_guard g(t.session().mu);
    t.session().inner.status = SessionStatus::Locked;
  }
  // Once locked, even a public path is refused.
  reply =
      t.invoke("api_call", {{"req", {{"method", "GET"}, {"path", "/peatio/public/currencies"}}}});
  EXPECT_EQ(reply->value["kind"], "locked");
  EXPECT_EQ(t.invoke("net_status")->text, R"({"online":true,"service":"ok"})");
  EXPECT_TRUE(t.platform.events().empty());
}

// Expected events show two timeouts or network failures in a row take the app offline, while any
// HTTP reply brings it back online. Two 502/503/504 replies in a row, with network failures
// between them not breaking the run, mark the service down. Any other status or a success resets
// that run. Locked and forbidden-path errors change nothing. Example: 404, then 503 (one in the
// run, no event), then success (reset), then 503 and 401 (reset), then 502 stay silent.
TEST(Connectivity, TransitionTable) {
  testing::TestApp t;
  ConnectivityRecord conn;
  const auto http = [](std::uint16_t s) { return ApiError::http(s, std::nullopt, std::nullopt); };
  const auto net = ApiError::network("connect");
  const auto timeout = ApiError::timeout();
  struct Step {
    std::optional<ApiError> failure;  // none: success
    std::optional<std::string> event;
  };
  const Step steps[] = {
      {timeout, {}},
      {timeout, R"({"online":false,"service":"ok"})"},
      {ApiError::locked(), {}},
      {ApiError::forbidden_path("/x"), {}},
      {net, {}},
      {http(502), R"({"online":true,"service":"ok"})"},
      {net, {}},
      {http(503), R"({"online":true,"service":"down"})"},
      {net, {}},
      {net, R"({"online":false,"service":"down"})"},
      {http(504), R"({"online":true,"service":"down"})"},
      {http(404), R"({"online":true,"service":"ok"})"},
      {http(503), {}},
      {std::nullopt, {}},
      {http(503), {}},
      {http(401), {}},
      {http(502), {}},
  };
  int i = 0;
  for (const auto& s : steps) {
    t.platform.clear_events();
    // A null failure pointer stands for a successful call.
    update_connectivity(*t.app, conn, s.failure ? &*s.failure : nullptr);
    const auto events = t.platform.events_named("net:connectivity");
    if (s.event) {
      ASSERT_EQ(events.size(), 1u) << "step " << i;
      EXPECT_EQ(events[0].text, *s.event) << "step " << i;
    } else {
      EXPECT_TRUE(events.empty()) << "step " << i;
    }
    ++i;
  }
}

// Two 503s in a row mark the service down, and the log gets exactly one line, for that change.
TEST(Connectivity, ChangeIsLogged) {
  testing::TestApp t;
  ConnectivityRecord conn;
  log::CaptureLogs logs;
  const auto e = ApiError::http(503, std::nullopt, std::nullopt);
  update_connectivity(*t.app, conn, &e);
  update_connectivity(*t.app, conn, &e);
  EXPECT_EQ(logs.entries(),
            (std::vector<std::string>{" INFO vyx_wallet_desktop_lib::conn: bağlantı durumu değişti "
                                      "online=true service=\"down\""}));
}

}  // namespace
}  // namespace vyx
