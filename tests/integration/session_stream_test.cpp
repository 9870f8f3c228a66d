// Sign-in starts the private stream; sign-out, lock and session loss stop it. At most one runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "session/session.h"
#include "stream/ws.h"
#include "support/fake_exchange.h"
#include "support/poll.h"
#include "support/test_app.h"

namespace vyx::testing {
namespace {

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
      t.app->runtime().spawn(ws_task(std::move(in)));
    };
    FakeAnswer login = FakeAnswer::json(200, R"({"uid":"U1","state":"active","csrf_token":"c"})");
    login.set_cookies = {"_barong_session=s1; Path=/"};
    fake.script("POST", "/barong/identity/sessions", login);
    fake.script("DELETE", "/barong/identity/sessions", FakeAnswer::json(200, "{}"));
  }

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
  int open_now() {
    int n = 0;
    for (const auto& c : connections()) n += c["outcome"] == "open" && !c["ended"].get<bool>();
    return n;
  }
  std::vector<std::string> ws_states() {
    std::vector<std::string> out;
    for (const auto& e : t.platform.events_named("ws:state")) out.push_back(e.text);
    return out;
  }
  void login() { ASSERT_TRUE(t.invoke("auth_login", {{"email", "e"}, {"password", "p"}})->ok); }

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

}  // namespace
}  // namespace vyx::testing
