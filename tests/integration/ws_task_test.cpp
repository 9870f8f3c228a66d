// The stream task against the fake stream server: real sockets, real Beast, real TLS.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "log/log_testing.h"
#include "stream/ws.h"
#include "support/fake_platform.h"
#include "support/fake_stream.h"
#include "support/poll.h"
#include "support/tcp_sockets.h"

namespace vyx {
namespace {

using namespace std::chrono_literals;
using testing::FakeStream;
using testing::FakeStreamOptions;

constexpr auto kGuard = testing::kHangDeadline;  // only a failing test waits this long

// One ws:state event as the tests compare it: the state name and the attempt counter. The
// defaulted == and the << below let gtest compare whole sequences and print them on a mismatch.
struct State {
  std::string state;
  std::uint32_t attempt = 0;
  bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& os, const State& s) {
  return os << s.state << "/" << s.attempt;
}

// One stream task on its own runtime and fake platform.
class WsRun {
 public:
  // The App is built from platform and runtime_. Both are declared before app_ and are therefore
  // already constructed here.
  WsRun() : app_(std::make_shared<App>(platform, runtime_, build_app_config())) {}
  // Stops the task and waits for its completion handler, and only then shuts the runtime down. The
  // handler writes members of this object, so it must run before they are destroyed.
  ~WsRun() {
    sender_.fire();
    wait_ended();
    runtime_.shutdown();
  }

  // Fast back-off; no ping unless a test asks for it.
  static WsTimings fast() {
    WsTimings t;
    t.ping_interval = 1h;
    // With these limits the waits go 10, 15, 22.5 and 33.75 ms, then stay at the 40 ms cap.
    t.backoff_min = 10ms;
    t.backoff_max = 40ms;
    return t;
  }

  void start(std::string url, WsTimings timings = fast(), std::string extra_ca = {},
             std::string cookie = "_barong_session=s3cr3t",
             std::string user_agent = "VYX-Test/1.0") {
    // The receiver goes to the task and the sender stays here. Firing the sender or replacing it
    // is how the tests end the task.
    auto [sender, receiver] = make_stop_signal(runtime_.executor());
    sender_ = std::move(sender);
    WsTaskInputs in{app_,
                    std::move(url),
                    std::move(cookie),
                    std::move(user_agent),
                    std::move(receiver),
                    timings,
                    std::move(extra_ca),
                    {}};
    // Back-off waits are reported from the task running on the runtime, while tests read them from
    // their own thread, hence the lock.
    in.on_backoff = [this](std::chrono::nanoseconds wait) {
      std::lock_guard lock(mu_);
      backoffs_.push_back(wait);
    };
    // The completion handler runs however the task ends, with or without an exception, and it is
    // the only place that sets ended_.
    asio::co_spawn(runtime_.io(), ws_task(std::move(in)), [this](std::exception_ptr) {
      std::lock_guard lock(mu_);
      ended_ = true;
      cv_.notify_all();
    });
  }

  void stop() { sender_.fire(); }
  // Replacing the sender destroys the old one, and the task must end on that just as on a fired
  // stop.
  void drop_sender() { sender_ = StopSender(); }

  // False if the task has not ended within the timeout.
  bool wait_ended(std::chrono::milliseconds timeout = kGuard) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return ended_; });
  }
  bool ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }

  std::vector<State> states() const {
    std::vector<State> out;
    // Each event is checked to carry exactly the two keys, with an unsigned attempt, before it
    // becomes a State.
    for (const auto& e : platform.events_named("ws:state")) {
      EXPECT_EQ(e.payload.size(), 2u);
      EXPECT_TRUE(e.payload.at("attempt").is_number_unsigned());
      out.push_back(
          {e.payload.at("state").get<std::string>(), e.payload.at("attempt").get<std::uint32_t>()});
    }
    return out;
  }

  // Waits until the states end with `tail`.
  bool wait_states_end_with(const std::vector<State>& tail) {
    // Compares from the back. With the tail {open/0}, any history whose last state is open/0
    // matches, whatever came before it.
    return wait_until([&] {
      auto all = states();
      return all.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), all.rbegin());
    });
  }
  bool wait_state_count(std::size_t n) {
    // True once at least n states have been emitted, counting from the first.
    return wait_until([&] { return states().size() >= n; });
  }

  std::vector<std::chrono::nanoseconds> backoffs() {
    std::lock_guard lock(mu_);
    // Returns a copy under the lock, since the task may still be appending.
    return backoffs_;
  }

  template <class Pred>
  static bool wait_until(Pred pred) {
    // Polls pred until it holds or kGuard passes.
    return testing::poll_until(pred, std::chrono::duration_cast<std::chrono::milliseconds>(kGuard));
  }

  testing::FakePlatform platform;

 private:
  Runtime runtime_{2, 1};
  AppHandle app_;
  StopSender sender_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false;
  std::vector<std::chrono::nanoseconds> backoffs_;
};

// Accepts the upgrade and sends nothing, which leaves the connection open.
const json kHold = {{"mode", "accept"}, {"actions", json::array()}};

// True if any captured log entry contains `text` anywhere in it.
bool has_line(const log::CaptureLogs& logs, std::string_view text) {
  for (const auto& e : logs.entries()) {
    if (e.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(WsTask, BacksOffWhileUnreachableAndStartsOverAfterAConnection) {
  FakeStream server;
  // Nothing listens at first, so every attempt is refused and the task keeps backing off.
  server.stop_listening();
  // Queued for the first connection that reaches the server once it listens again.
  server.push_plan({{"mode", "accept"}, {"actions", {{{"close", 1000}}}}});
  log::CaptureLogs logs;
  WsRun run;
  run.start(server.url());

  // Six recorded waits are enough to see the growth reach the cap.
  ASSERT_TRUE(WsRun::wait_until([&] { return run.backoffs().size() >= 6; }));
  server.start_listening();
  // The first connection is closed by the server; the next one stays.
  ASSERT_TRUE(
      run.wait_states_end_with({{"open", 0}, {"closed", 1}, {"reconnecting", 1}, {"open", 0}}));

  const auto states = run.states();
  ASSERT_GE(states.size(), 10u);
  // Each refused attempt n gives closed/n and then reconnecting/n; the counter counts failures
  // since the last open connection, which reports attempt 0.
  EXPECT_EQ(std::vector<State>(states.begin(), states.begin() + 10),
            (std::vector<State>{{"connecting", 0},
                                {"closed", 1},
                                {"reconnecting", 1},
                                {"closed", 2},
                                {"reconnecting", 2},
                                {"closed", 3},
                                {"reconnecting", 3},
                                {"closed", 4},
                                {"reconnecting", 4},
                                {"closed", 5}}));
  const auto waits = run.backoffs();
  // Each wait is 1.5 times the one before, capped at backoff_max: 10, 15, 22.5 and 33.75 ms, then
  // 50.625 ms cut down to 40 ms.
  EXPECT_EQ(std::vector<std::chrono::nanoseconds>(waits.begin(), waits.begin() + 6),
            (std::vector<std::chrono::nanoseconds>{10ms, 15ms, 22500us, 33750us, 40ms, 40ms}));
  // The failure after a connection waits the shortest time again.
  EXPECT_EQ(waits.back(), 10ms);
  // The refused attempts log a warning with the socket error, and the opened connection logs at
  // info level.
  EXPECT_TRUE(
      has_line(logs, " WARN vyx_wallet_desktop_lib::ws: ws bağlanamadı error=Connection refused"));
  EXPECT_TRUE(has_line(logs, " INFO vyx_wallet_desktop_lib::ws: ws açık"));
  // A Close frame from the server is not a read failure.
  EXPECT_FALSE(has_line(logs, "ws okuma"));
}

TEST(WsTask, SendsCookieUserAgentAndTheUrlsQuery) {
  FakeStream server;
  server.set_default_plan(kHold);
  struct Case {
    const char* name;
    std::string cookie;
    std::string sent;
  };
  // Cookies holding CR LF, non-ASCII bytes or a control byte are expected to arrive empty, while a
  // tab passes through as is. The last string is built with an explicit length of 19 so that its
  // embedded NUL stays in: 16 characters of name and equals sign, plus a, NUL and b.
  const std::vector<Case> cases = {
      {"session cookie", "_barong_session=abc123", "_barong_session=abc123"},
      {"tab is allowed", "_barong_session=a\tb", "_barong_session=a\tb"},
      {"line break", "_barong_session=abc\r\nX-Injected: 1", ""},
      {"non-ASCII", "_barong_session=caf\xc3\xa9", ""},
      {"control byte", std::string("_barong_session=a\0b", 19), ""},
  };
  // All the cases share one server, so case i is its connection i.
  int index = 0;
  for (const auto& c : cases) {
    WsRun run;
    run.start(server.url("127.0.0.1",
                         "/api/v2/ranger/private/"
                         "?stream=balances&stream=deposit_address&stream=private.U1.inbox"),
              WsRun::fast(), {}, c.cookie, "VYX Wallet/0.1.6 (windows)");
    ASSERT_TRUE(server.wait_open(index)) << c.name;
    EXPECT_EQ(server.header(index, "Cookie"), c.sent) << c.name;
    EXPECT_EQ(server.header(index, "User-Agent"), "VYX Wallet/0.1.6 (windows)") << c.name;
    // There is no X-Injected header: a cookie with a line break must not split into a header of
    // its own.
    EXPECT_FALSE(server.header(index, "X-Injected").has_value()) << c.name;
    const json conn = server.connections().at(index);
    EXPECT_EQ(conn.at("path"), "/api/v2/ranger/private/");
    // The query keeps the three repeated stream parameters in their order, as name/value pairs.
    EXPECT_EQ(
        conn.at("query"),
        json::parse(
            R"([["stream","balances"],["stream","deposit_address"],["stream","private.U1.inbox"]])"));
    ++index;
  }
  // The Host header includes the port; this is checked on the first connection.
  EXPECT_EQ(server.header(0, "Host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST(WsTask, RoutesTextFramesAnswersPingsAndSendsNoEarlyPing) {
  FakeStream server;
  // The frames mix routable keys with things the client must pass over: an event key, a binary
  // frame, an unasked pong and a JSON array.
  server.push_plan(
      {{"mode", "accept"},
       {"actions",
        {{{"text", R"({"deposit_address":{"address":"T1"},"balances":[1],"event":"x"})"}},
         {{"binary", R"({"balances":"binary frames are ignored"})"}},
         {{"pong", "unasked"}},
         {{"text", "[1,2]"}},
         {{"ping", "are you there"}},
         {{"text", R"({"private.U1.inbox":{"n":1}})"}}}}});
  WsRun run;
  run.start(server.url());
  // The inbox frame is sent last, so once its event is out, all the earlier frames have been
  // handled.
  ASSERT_TRUE(WsRun::wait_until([&] { return !run.platform.events_named("ws:inbox").empty(); }));

  std::vector<std::pair<std::string, std::string>> data_events;
  for (const auto& e : run.platform.events()) {
    if (e.event != "ws:state") data_events.emplace_back(e.event, to_compact(e.payload));
  }
  // Only the three known keys become events, with private.U1.inbox mapped to ws:inbox; the event
  // key, the binary frame and the array produce none.
  EXPECT_EQ(data_events, (std::vector<std::pair<std::string, std::string>>{
                             {"ws:balances", "[1]"},
                             {"ws:deposit_address", R"({"address":"T1"})"},
                             {"ws:inbox", R"({"n":1})"}}));
  // The pong carries the ping's payload, and it is the first thing the client sent: the ping
  // timer's first tick went by without a ping.
  auto received = server.wait_received(0, 1);
  ASSERT_TRUE(received);
  // The client answers the server's ping with a pong that carries the same payload.
  EXPECT_EQ(received->at(0), json::parse(R"({"type":"pong","data":"are you there"})"));
  // None of the frames changed the connection's state.
  EXPECT_EQ(run.states(), (std::vector<State>{{"connecting", 0}, {"open", 0}}));
}

TEST(WsTask, PingsWithTheTextFrameEveryInterval) {
  FakeStream server;
  WsRun run;
  auto timings = WsRun::fast();
  // Pings every 20 ms, so three of them arrive well within the guard.
  timings.ping_interval = 20ms;
  run.start(server.url(), timings);
  auto received = server.wait_received(0, 3);
  ASSERT_TRUE(received);
  for (const auto& frame : *received) {
    // Every ping is a text frame carrying {"event":"ping"}, not a protocol-level ping.
    EXPECT_EQ(frame, json::parse(R"({"type":"text","data":"{\"event\":\"ping\"}"})"));
  }
}

// Stops an open stream with the production timings, but for a close time limit longer than
// any test: "closed" comes from the written frame, or not at all.
void stop_while_open(WsRun& run, FakeStream& server, const std::string& url,
                     const std::string& extra_ca = {}) {
  WsTimings timings;
  timings.close_timeout = 24h;
  run.start(url, timings, extra_ca);
  EXPECT_TRUE(run.wait_states_end_with({{"open", 0}}));
  run.stop();
  // Returns early so that the later checks do not run against a task that is still waiting.
  if (!run.wait_states_end_with({{"closed", 0}})) {
    ADD_FAILURE() << "the stop waited for the server";
    return;
  }
  EXPECT_TRUE(run.wait_ended());
  EXPECT_EQ(run.states(), (std::vector<State>{{"connecting", 0}, {"open", 0}, {"closed", 0}}));
  auto received = server.wait_received(0, 1);
  EXPECT_TRUE(received);
  if (received) {
    // One Close frame with no status code, and nothing else from the client.
    EXPECT_EQ(*received, json::parse(R"([{"type":"close","code":null}])"));
  }
  // The server also sees the connection end.
  EXPECT_TRUE(server.wait_ended(0));
}

TEST(WsTask, StopWhileOpenSendsACloseFrameWithoutStatus) {
  // "closed" follows the written frame: a server that never answers it does not hold the stop
  // up.
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "unanswered");
    FakeStream server;
    // answer_close chooses whether the server replies to the client's Close frame.
    server.push_plan({{"mode", "accept"}, {"answer_close", answered}});
    WsRun run;
    stop_while_open(run, server, server.url());
  }
}

TEST(WsTask, StopEndsTheTaskWhileThePeerFloodsPingsAndReadsNothing) {
  // Each ping is answered with a pong. The peer reads none of them: once the send buffer is
  // full, a pong write never ends, and neither would the Close frame's, nor a ping's, which wait
  // for it.
  FakeStream server;
  server.set_default_plan(
      {{"mode", "accept"}, {"read", false}, {"actions", {{{"ping_flood", true}}}}});
  // Both rounds use the same server, so conn indexes its connections.
  int conn = 0;
  for (const auto ping_interval : {std::chrono::nanoseconds(1h), std::chrono::nanoseconds(1ms)}) {
    SCOPED_TRACE(ping_interval == 1h ? "pongs" : "pongs and pings");
    WsRun run;
    auto timings = WsRun::fast();
    timings.ping_interval = ping_interval;
    timings.close_timeout = 50ms;
    run.start(server.url(), timings);
    ASSERT_TRUE(run.wait_states_end_with({{"open", 0}}));
    const std::vector<int> fds = testing::tcp_descriptors_to(server.port());
    // Exactly one descriptor is expected; its send buffer is shrunk below.
    ASSERT_EQ(fds.size(), 1u);
    // A send buffer of a few KiB fills after a few hundred pongs, not tens of thousands.
    const int small = 4096;
    ASSERT_EQ(::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    // The socket takes no more, and what waits in it stays as it is: the peer's window is shut,
    // and the reader waits in a pong. A reader still answering would queue another pong within
    // microseconds.
    int queued = -1;
    int unchanged = 0;
    ASSERT_TRUE(WsRun::wait_until([&] {
      // poll with no wait: a ready POLLOUT means the socket still has room, so the writer is not
      // yet blocked.
      pollfd p{fds[0], POLLOUT, 0};
      int now = 0;
      // While the socket can still take data, or SIOCOUTQ fails, the reading is skipped and the
      // count stays where it was.
      if (::poll(&p, 1, 0) != 0 || ::ioctl(fds[0], SIOCOUTQ, &now) != 0) return false;
      // Counts consecutive readings with the same queued byte count; the first reading, compared
      // with -1, starts at 0. 25 equal readings in a row, with the socket not writable, mean the
      // pong writes have stalled.
      unchanged = now == queued ? unchanged + 1 : 0;
      queued = now;
      return unchanged == 25;
    })) << "the pongs kept going out";
    run.stop();
    EXPECT_TRUE(run.wait_ended()) << "the stop waited for a write that cannot end";
    EXPECT_EQ(run.states(), (std::vector<State>{{"connecting", 0}, {"open", 0}, {"closed", 0}}));
    EXPECT_TRUE(server.wait_ended(conn++));
  }
}

TEST(WsTask, StopWhileConnectingSendsClosedWithTheCurrentAttempt) {
  FakeStream server;
  // The first connection is refused with 503 and the second stalls, so the stop lands while
  // attempt 1 is connecting.
  server.push_plan({{"mode", "refuse"}, {"status", 503}});
  server.push_plan({{"mode", "stall"}});
  WsRun run;
  run.start(server.url());
  ASSERT_TRUE(server.wait_connections(2));
  ASSERT_TRUE(run.wait_states_end_with({{"reconnecting", 1}}));
  run.stop();
  ASSERT_TRUE(run.wait_ended());
  EXPECT_EQ(
      run.states(),
      (std::vector<State>{{"connecting", 0}, {"closed", 1}, {"reconnecting", 1}, {"closed", 1}}));
  EXPECT_TRUE(server.wait_ended(1));  // the stalled request was given up
}

TEST(WsTask, StopOrDroppedSenderWhileWaitingEndsWithoutAnotherState) {
  FakeStream server;
  server.stop_listening();
  for (bool drop : {false, true}) {
    WsRun run;
    auto timings = WsRun::fast();
    // An hour's back-off keeps the task in its wait after the first failure.
    timings.backoff_min = 1h;
    run.start(server.url(), timings);
    // Two states, connecting/0 and closed/1, mean the wait has begun.
    ASSERT_TRUE(run.wait_state_count(2));
    drop ? run.drop_sender() : run.stop();
    ASSERT_TRUE(run.wait_ended()) << drop;
    // No reconnecting state appears: it is emitted only after a wait ends, and this wait never
    // does.
    EXPECT_EQ(run.states(), (std::vector<State>{{"connecting", 0}, {"closed", 1}})) << drop;
  }
}

TEST(WsTask, ConnectionDeadlineCoversTheUpgrade) {
  FakeStream server;
  server.push_plan({{"mode", "stall"}});
  log::CaptureLogs logs;
  WsRun run;
  auto timings = WsRun::fast();
  // The server sees the upgrade request only if the client is still there when its handler
  // runs: seconds for that on a loaded machine (the production deadline); then it stalls.
  timings.connect_timeout = 5s;
  timings.backoff_min = timings.backoff_max = 1h;  // one attempt, however slow the machine
  run.start(server.url(), timings);
  ASSERT_TRUE(run.wait_state_count(2));
  EXPECT_EQ(run.states(), (std::vector<State>{{"connecting", 0}, {"closed", 1}}));
  // Hitting the deadline is logged as a timeout warning, not as a refused connection.
  EXPECT_TRUE(has_line(logs, " WARN vyx_wallet_desktop_lib::ws: ws bağlantı zaman aşımı"));
  ASSERT_TRUE(server.wait_connections(1));
  EXPECT_EQ(server.connections().at(0).at("outcome"), "stalled");
  EXPECT_TRUE(server.wait_ended(0));  // the client gave the stalled request up
}

TEST(WsTask, RefusedUpgradeIsAConnectionFailure) {
  FakeStream server;
  server.push_plan({{"mode", "refuse"}, {"status", 403}});
  server.expect_cookie("_barong_session=s3cr3t");
  log::CaptureLogs logs;
  WsRun run;
  run.start(server.url());
  // The 403 counts as a failed attempt, giving closed/1 and reconnecting/1; then the next attempt
  // opens.
  ASSERT_TRUE(run.wait_states_end_with({{"open", 0}}));
  EXPECT_EQ(run.states(), (std::vector<State>{
                              {"connecting", 0}, {"closed", 1}, {"reconnecting", 1}, {"open", 0}}));
  EXPECT_TRUE(
      has_line(logs,
               " WARN vyx_wallet_desktop_lib::ws: ws bağlanamadı error=The WebSocket handshake "
               "was declined by the remote peer (HTTP 403)"));
  // The cookie matched: the second request was upgraded.
  EXPECT_EQ(server.connections().at(1).at("outcome"), "open");
}

TEST(WsTask, EveryEndOfAnOpenConnectionLeadsToAReconnection) {
  struct Case {
    const char* name;
    json actions;
    bool read_warning;
  };
  // One case for each way an open connection can end: a Close frame, a raw frame the client must
  // reject, and a TCP connection cut after 10 ms.
  const std::vector<Case> cases = {
      {"close frame", {{{"close", 1001}}}, false},
      {"reserved opcode", {{{"raw", "8300"}}}, true},
      {"connection cut", {{{"sleep_ms", 10}}, {{"drop", true}}}, false},
  };
  for (const auto& c : cases) {
    FakeStream server;
    server.push_plan({{"mode", "accept"}, {"actions", c.actions}});
    log::CaptureLogs logs;
    WsRun run;
    run.start(server.url());
    ASSERT_TRUE(
        run.wait_states_end_with({{"open", 0}, {"closed", 1}, {"reconnecting", 1}, {"open", 0}}))
        << c.name;
    // Only the rejected frame must log a read warning; the cut connection is not checked either
    // way.
    if (c.read_warning) {
      EXPECT_TRUE(has_line(logs, " WARN vyx_wallet_desktop_lib::ws: ws okuma error=")) << c.name;
    } else if (std::string_view(c.name) == "close frame") {
      EXPECT_FALSE(has_line(logs, "ws okuma")) << c.name;
    }
  }
}

TEST(WsTask, UnusableUrlEndsTheTaskAfterTheFirstState) {
  // None of these URLs can be used, so the task logs an error and ends after connecting/0 without
  // retrying. 99999 is above the largest port, 65535.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not a url", "ws url error="},
      {"ws://", "ws url error=URL has no host"},
      {"ws:///api/v2/ranger/private/", "ws url error=URL has no host"},
      {"ws://127.0.0.1:99999/", "ws url error=invalid port"},
  };
  for (const auto& [url, line] : cases) {
    log::CaptureLogs logs;
    WsRun run;
    run.start(url);
    ASSERT_TRUE(run.wait_ended()) << url;
    EXPECT_EQ(run.states(), (std::vector<State>{{"connecting", 0}})) << url;
    EXPECT_TRUE(has_line(logs, "ERROR vyx_wallet_desktop_lib::ws: " + line)) << url;
  }
}

TEST(WsTask, OtherSchemesFailEachAttemptWithoutEndingTheTask) {
  log::CaptureLogs logs;
  WsRun run;
  // This URL parses, but its scheme is refused at each attempt, so the task keeps retrying instead
  // of ending.
  run.start("http://127.0.0.1:9/api/v2/ranger/private/");
  // Five states are connecting/0 and two rounds of closed and reconnecting, enough to show that it
  // retries.
  ASSERT_TRUE(run.wait_state_count(5));
  EXPECT_FALSE(run.ended());
  EXPECT_TRUE(has_line(
      logs, " WARN vyx_wallet_desktop_lib::ws: ws bağlanamadı error=URL scheme not supported"));
}

TEST(WsTaskTls, VerifiesTheServerAgainstTheTrustedRootsAndTheHostName) {
  struct Case {
    const char* name;
    std::vector<std::string> cert_names;
    bool trust_test_ca;
    bool opens;
  };
  // The connection opens only when the CA is trusted and the certificate names the host used in
  // the URL.
  const std::vector<Case> cases = {
      {"trusted CA, matching name", {"localhost"}, true, true},
      {"trusted CA, other name", {"stream.other.example"}, true, false},
      {"untrusted CA", {"localhost"}, false, false},
  };
  for (const auto& c : cases) {
    FakeStream server(FakeStreamOptions{true, c.cert_names});
    server.set_default_plan(
        {{"mode", "accept"}, {"actions", {{{"text", R"({"balances":"tls"})"}}}}});
    log::CaptureLogs logs;
    WsRun run;
    // The test CA is passed as the extra CA only when the case trusts it.
    run.start(server.url("localhost"), WsRun::fast(), c.trust_test_ca ? server.ca_file() : "");
    if (c.opens) {
      ASSERT_TRUE(run.wait_states_end_with({{"open", 0}})) << c.name;
      ASSERT_TRUE(
          WsRun::wait_until([&] { return !run.platform.events_named("ws:balances").empty(); }));
      EXPECT_EQ(run.platform.events_named("ws:balances").at(0).payload, "tls");
      // Over TLS the Host header carries the URL's host name, localhost, together with the port.
      EXPECT_EQ(server.header(-1, "Host"), "localhost:" + std::to_string(server.port()));
    } else {
      // Three states, connecting/0, closed/1 and reconnecting/1, show that the first attempt has
      // failed.
      ASSERT_TRUE(run.wait_state_count(3)) << c.name;
      EXPECT_TRUE(has_line(logs, "ws bağlanamadı error=certificate verify failed")) << c.name;
      for (const auto& s : run.states()) EXPECT_NE(s.state, "open") << c.name;
      // The refusal happened in the TLS handshake: no upgrade request reached the server.
      EXPECT_TRUE(server.connections().empty()) << c.name;
    }
  }
}

TEST(WsTaskTls, StopWhileOpenOverTls) {
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "unanswered");
    FakeStream server(FakeStreamOptions{true, {"localhost"}});
    server.push_plan({{"mode", "accept"}, {"answer_close", answered}});
    WsRun run;
    // Same checks as on the plain stream, with the test CA trusted so that the handshake succeeds.
    stop_while_open(run, server, server.url("localhost"), server.ca_file());
  }
}

}  // namespace
}  // namespace vyx
