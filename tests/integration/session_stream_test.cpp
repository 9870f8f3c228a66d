// Sign-in starts the private stream; sign-out, lock and session loss stop it. At most one runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "session/session.h"
#include "stream/ws.h"
#include "support/fake_exchange.h"
#include "support/poll.h"
#include "support/test_app.h"

namespace vyx::testing {
namespace {

// Holds one stream message before it is routed, as long as the test wants: a task that is slow to
// see its stop, made so on purpose.
class RouteHold {
 public:
  // The next message waits.
  void arm() {
    std::lock_guard lock(mu_);
    armed_ = !open_;
  }
  bool wait_held() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kHangDeadline, [&] { return held_; });
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // No message waits any more, from now on.
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
      armed_ = held_ = false;
    }
    cv_.notify_all();
  }
  void before_route() {
    std::unique_lock lock(mu_);
    if (!armed_) return;
    armed_ = false;
    held_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool armed_ = false;
  bool held_ = false;
  bool open_ = false;
};

class SessionStream : public ::testing::Test {
 protected:
  SessionStream() : t(fake.api_base()) {
    // The real stream task, as start-up wires it.
    t.session().start_stream = [this](StreamStart start) {
      WsTaskInputs in;
      in.app = t.app;
      in.url = std::move(start.url);
      in.cookie = std::move(start.cookie);
      in.user_agent = std::move(start.user_agent);
      in.stop = std::move(start.stop);
      in.before_route = [this] { hold.before_route(); };
      t.app->runtime().spawn(ws_task(std::move(in)));
    };
    FakeAnswer login = FakeAnswer::json(200, R"({"uid":"U1","state":"active","csrf_token":"c"})");
    login.set_cookies = {"_barong_session=s1; Path=/"};
    fake.script("POST", "/barong/identity/sessions", login);
    fake.script("DELETE", "/barong/identity/sessions", FakeAnswer::json(200, "{}"));
  }

  // A held message must not keep a worker from the way out.
  void TearDown() override { hold.open(); }

  json stream(const json& cmd) { return json::parse(fake.stream_command(to_compact(cmd))); }
  json connections() { return stream({{"cmd", "connections"}})["connections"]; }
  bool wait_connections(int n) {
    return stream(
        {{"cmd", "wait_connections"}, {"count", n}, {"timeout_ms", kHangDeadline.count()}})["ok"];
  }
  bool wait_open(int conn) {
    return stream(
        {{"cmd", "wait_open"}, {"conn", conn}, {"timeout_ms", kHangDeadline.count()}})["ok"];
  }
  bool wait_ended(int conn) {
    return stream(
        {{"cmd", "wait_ended"}, {"conn", conn}, {"timeout_ms", kHangDeadline.count()}})["ok"];
  }
  // Streams open at the server now, all or only those with this cookie.
  int open_now(std::optional<std::string> cookie = std::nullopt) {
    int n = 0;
    for (const auto& c : connections()) {
      if (c["outcome"] != "open" || c["ended"].get<bool>()) continue;
      bool match = !cookie;
      for (const auto& h : c["headers"]) match = match || (h[0] == "Cookie" && h[1] == *cookie);
      n += match;
    }
    return n;
  }
  std::vector<std::string> ws_states() {
    std::vector<std::string> out;
    for (const auto& e : t.platform.events_named("ws:state")) out.push_back(e.text);
    return out;
  }
  void login() { ASSERT_TRUE(t.invoke("auth_login", {{"email", "e"}, {"password", "p"}})->ok); }

  RouteHold hold;  // before t: the stream tasks call it until t has shut down
  FakeExchange fake;
  TestApp t;
};

TEST_F(SessionStream, EachSignInReplacesTheStreamAndEveryEndStopsIt) {
  login();
  ASSERT_TRUE(wait_open(0));
  const json first = connections()[0];
  EXPECT_NE(to_compact(first).find("_barong_session=s1"), std::string::npos) << first;

  // A second sign-in stops the first task before its own connects.
  login();
  ASSERT_TRUE(wait_ended(0));
  ASSERT_TRUE(wait_open(1));
  EXPECT_EQ(open_now(), 1);

  // Lock.
  ASSERT_TRUE(t.invoke("session_lock", json::object())->ok);
  ASSERT_TRUE(wait_ended(1));

  // Session loss on a 401.
  login();
  ASSERT_TRUE(wait_open(2));
  fake.script("GET", "/peatio/account/balances", FakeAnswer::json(401, R"({"errors":[]})"));
  t.invoke("api_call", {{"req", {{"method", "GET"}, {"path", "/peatio/account/balances"}}}});
  ASSERT_TRUE(wait_ended(2));

  // Sign-out.
  login();
  ASSERT_TRUE(wait_open(3));
  ASSERT_TRUE(t.invoke("auth_logout", json::object())->ok);
  ASSERT_TRUE(wait_ended(3));

  EXPECT_EQ(connections().size(), 4u);
  EXPECT_EQ(open_now(), 0);
  const auto states = t.platform.events_named("ws:state");
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().text, R"({"attempt":0,"state":"closed"})");
}

TEST_F(SessionStream, TheOldStreamIsClosedBeforeTheNextSignInOpensItsOwn) {
  // A server that never answers the Close frame of the first stream.
  stream({{"cmd", "push_plan"}, {"plan", {{"mode", "accept"}, {"answer_close", false}}}});
  const std::string closed = R"({"attempt":0,"state":"closed"})";
  const std::string open = R"({"attempt":0,"state":"open"})";
  login();
  ASSERT_TRUE(wait_open(0));
  // The server sees the upgrade before the client has read its answer: a lock in between would
  // close a stream that never reported open.
  ASSERT_TRUE(poll_until([&] { return ws_states().size() >= 2; }))
      << ::testing::PrintToString(ws_states());
  ASSERT_TRUE(t.invoke("session_lock", json::object())->ok);
  login();
  ASSERT_TRUE(wait_open(1));
  ASSERT_TRUE(wait_ended(0));
  std::vector<std::string> states;
  poll_until([&] {
    states = ws_states();
    return states.size() >= 5;
  });
  // Two connecting and two open states, and the first stream's closed before the second open.
  ASSERT_EQ(states.size(), 5u) << ::testing::PrintToString(states);
  EXPECT_EQ(std::count(states.begin(), states.end(), closed), 1)
      << ::testing::PrintToString(states);
  EXPECT_EQ(states.back(), open) << ::testing::PrintToString(states);
}

TEST_F(SessionStream, ConcurrentSignInsLeaveOneStream) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back([&] { login(); });
  for (auto& th : threads) th.join();
  // Whichever sign-in came last owns the only stream that stays.
  poll_until([&] { return open_now() == 1; });
  EXPECT_EQ(open_now(), 1) << connections();
}

FakeAnswer login_as(const std::string& uid, std::optional<std::string> hold = std::nullopt) {
  FakeAnswer a = FakeAnswer::json(
      200, R"({"uid":")" + uid + R"(","state":"active","csrf_token":"csrf-)" + uid + R"("})");
  a.set_cookies = {"_barong_session=" + uid + "; Path=/"};
  a.hold = std::move(hold);
  return a;
}

// Transitions that overlap run one after another in the order they came: the status, the stream
// and the cookie jar then belong to one session, and every server session made is deleted.
TEST_F(SessionStream, OverlappingTransitionsLeaveOneSession) {
  const std::string held_login = "POST /barong/identity/sessions";
  const std::string held_delete = "DELETE /barong/identity/sessions";
  const std::string held_call = "GET /peatio/account/balances";
  struct Case {
    const char* name;
    bool from_a;                       // signed in as A first
    std::string held;                  // the first command's request, held by the server
    const char* first;                 // its command
    const char* second;                // the command that comes while the request is held
    const char* status;                // afterwards
    bool stream_b;                     // B's stream is open afterwards, and B's cookie in the jar
    std::vector<std::string> deleted;  // server sessions deleted, a last sign-out included
  };
  const std::vector<Case> cases = {
      {"sign-in during a lock",
       true,
       held_delete,
       "session_lock",
       "auth_login",
       "active",
       true,
       {"A", "B"}},
      {"lock during a sign-in",
       false,
       held_login,
       "auth_login",
       "session_lock",
       "locked",
       false,
       {"B"}},
      {"sign-out during a sign-in",
       false,
       held_login,
       "auth_login",
       "auth_logout",
       "none",
       false,
       {"B"}},
      {"sign-in before an old session's 401",
       true,
       held_call,
       "api_call",
       "auth_login",
       "active",
       true,
       {"B"}},
  };
  auto args = [](std::string_view command) {
    if (command == "auth_login") return json{{"email", "e"}, {"password", "p"}};
    if (command == "api_call") {
      return json{{"req", {{"method", "GET"}, {"path", "/peatio/account/balances"}}}};
    }
    return json::object();
  };
  auto recorded = [&](const std::string& request) {
    for (const auto& r : fake.requests()) {
      if (r.method + " " + r.path.substr(FakeExchange::kApiPrefix.size()) == request) return true;
    }
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reset();
    std::vector<FakeAnswer> logins;
    if (c.from_a) logins.push_back(login_as("A"));
    logins.push_back(
        login_as("B", c.held == held_login ? std::optional<std::string>("held") : std::nullopt));
    fake.script("POST", "/barong/identity/sessions", logins);
    FakeAnswer deleted = FakeAnswer::json(200, "{}");
    if (c.held == held_delete) deleted.hold = "held";
    fake.script("DELETE", "/barong/identity/sessions", deleted);
    FakeAnswer lost = FakeAnswer::json(401, R"({"errors":[]})");
    lost.hold = "held";
    fake.script("GET", "/peatio/account/balances", lost);
    if (c.from_a) {
      login();
      ASSERT_TRUE(wait_open(0));
    }

    auto first = std::async(std::launch::async, [&] { return *t.invoke(c.first, args(c.first)); });
    ASSERT_TRUE(poll_until([&] { return recorded(c.held); }));
    auto second =
        std::async(std::launch::async, [&] { return *t.invoke(c.second, args(c.second)); });
    // The second waits for its turn (or, where nothing holds it, is done).
    ASSERT_TRUE(poll_until([&] {
      return t.session().transitions.waiting() == 1 ||
             second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    fake.release("held");
    first.get();
    ASSERT_TRUE(second.get().ok);

    const json state = json::parse(t.invoke("session_state")->text);
    EXPECT_EQ(state["status"], std::string(c.status)) << state;
    if (c.stream_b) {
      EXPECT_EQ(state["uid"], "B") << state;
    }
    const int streams = c.stream_b ? 1 : 0;
    EXPECT_TRUE(poll_until([&] {
      return open_now() == streams && open_now("_barong_session=B") == streams;
    })) << connections();
    EXPECT_EQ(cookie_header_for(*t.session().net, t.session().net->origin),
              c.stream_b ? std::optional<std::string>("_barong_session=B") : std::nullopt);

    ASSERT_TRUE(t.invoke("auth_logout", json::object())->ok);
    std::vector<std::string> deletes;
    for (const auto& r : fake.requests()) {
      if (r.method != "DELETE") continue;
      deletes.push_back(r.cookies.contains("_barong_session") ? r.cookies.at("_barong_session")
                                                              : "(no cookie)");
      EXPECT_EQ(r.header("X-CSRF-Token"), "csrf-" + deletes.back());
    }
    EXPECT_EQ(deletes, c.deleted);
  }
}

// Once a transition has stopped a stream, nothing more of it reaches the pages: its "closed"
// comes before the transition's session:changed, and none of its messages come after. Each cycle
// holds a message of the running stream until the next session streams, as a stream that is slow
// to see its stop would.
TEST_F(SessionStream, AStoppedStreamSaysNothingAfterItsSessionEnded) {
  constexpr int kCycles = 20;  // half sign-out and sign-in, half lock and PIN sign-in
  stream({{"cmd", "set_default_plan"},
          {"plan",
           {{"mode", "accept"},
            {"actions",
             {{{"repeat", {{"text", R"({"balances":{"conn":{index}}})"}, {"every_ms", 2}}}}}}}}});
  t.vault->set_entry("device_uid", "D1");
  t.vault->set_entry("device_token", "T1");
  FakeAnswer pin = FakeAnswer::json(200, R"({"uid":"U1","state":"active","csrf_token":"c"})");
  pin.set_cookies = {"_barong_session=s2; Path=/"};
  fake.script("POST", "/barong/identity/sessions/device", pin);
  auto streamed = [&](int conn) {
    return poll_until([&] {
      for (const auto& e : t.platform.events_named("ws:balances")) {
        if (e.payload.value("conn", -1) == conn) return true;
      }
      return false;
    });
  };

  login();
  ASSERT_TRUE(streamed(0));
  for (int i = 0; i < kCycles; ++i) {
    const bool lock = i % 2 == 1;
    hold.arm();
    ASSERT_TRUE(hold.wait_held());
    ASSERT_TRUE(t.invoke(lock ? "session_lock" : "auth_logout", json::object())->ok);
    if (lock) {
      ASSERT_TRUE(t.invoke("auth_device_login", {{"pin", "1"}})->ok);
    } else {
      login();
    }
    ASSERT_TRUE(streamed(i + 1));
    hold.release();
    // Its reader routes nothing more once the connection has ended.
    ASSERT_TRUE(wait_ended(i));
  }
  ASSERT_TRUE(t.invoke("auth_logout", json::object())->ok);
  ASSERT_TRUE(wait_ended(kCycles));

  // Each session's events, between the session:changed that starts it and the next one. A
  // stopped stream's event is one outside its session, or after the "closed" that ends it.
  int session = -1;
  bool closed = false;
  std::vector<std::vector<std::string>> states;
  int messages = 0;
  int stale = 0;
  for (const auto& e : t.platform.events()) {
    if (e.event == "session:changed") {
      session = e.payload["status"] == "active" ? static_cast<int>(states.size()) : -1;
      if (session >= 0) states.emplace_back();
      closed = false;
    } else if (e.event == "ws:state") {
      if (session < 0 || closed) {
        ++stale;
      } else {
        states[static_cast<std::size_t>(session)].push_back(e.text);
        closed = e.payload["state"] == "closed";
      }
    } else if (e.event == "ws:balances") {
      ++messages;
      stale += session < 0 || closed || e.payload["conn"] != session;
    }
  }
  RecordProperty("messages", messages);
  RecordProperty("stale", stale);
  EXPECT_EQ(stale, 0) << "of " << messages << " messages over " << kCycles << " cycles";
  ASSERT_EQ(states.size(), static_cast<std::size_t>(kCycles + 1));
  const std::vector<std::string> one_stream = {R"({"attempt":0,"state":"connecting"})",
                                               R"({"attempt":0,"state":"open"})",
                                               R"({"attempt":0,"state":"closed"})"};
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(states[i], one_stream) << "session " << i;
  }
}

}  // namespace
}  // namespace vyx::testing
