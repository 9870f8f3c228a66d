// Requests one after another on a client, which reuses its easy handles: nothing of one request
// (method, headers, body, time-out) reaches the next. And where the answers resume their
// coroutines: the engine thread, a worker, a strand.
#include <dirent.h>

#include <boost/asio/strand.hpp>
#include <fstream>

#include "net_fixture.h"
#include "support/poll.h"

namespace vyx::testing {
namespace {

using namespace std::chrono_literals;
constexpr const char* kLogin = "/barong/identity/sessions";
constexpr const char* kBalances = "/peatio/account/balances";
constexpr const char* kWithdraws = "/peatio/account/withdraws";
constexpr const char* kOtp = "/barong/resource/otp/enable";

// Engine threads of this process, by their name.
int engine_threads() {
  int n = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    n += name == "vyx-http" ? 1 : 0;
  }
  ::closedir(dir);
  return n;
}

class NetReuse : public NetFixture {};

TEST_F(NetReuse, NothingOfARequestReachesTheNext) {
  fake().script("*", kLogin, FakeAnswer::json(200, "{}"));
  fake().script("*", kBalances, FakeAnswer::json(200, "{}"));
  fake().script("*", kWithdraws, FakeAnswer::json(200, "{}"));
  fake().script("*", kOtp, FakeAnswer::json(200, "{}"));
  net->csrf_token.set("tok-1");

  auto json_post = api_request("POST", kWithdraws);
  json_post.body = ApiBodyJson{json{{"amount", "1.5"}}};
  json_post.idempotency_key = "key-1";
  auto form_post = api_request("POST", kOtp);
  form_post.body = ApiBodyForm{{{"code", "123456"}}};
  const ApiCallRequest get = api_request("GET", kBalances);
  const ApiCallRequest bodiless_post = api_request("POST", kLogin);
  const ApiCallRequest del = api_request("DELETE", kLogin);

  // Each row: what went before, and the request that must show none of it.
  const std::pair<const ApiCallRequest*, const ApiCallRequest*> rows[] = {
      {&json_post, &get}, {&form_post, &get},           {&json_post, &del},
      {&form_post, &del}, {&bodiless_post, &json_post}, {&form_post, &bodiless_post},
      {&del, &get},
  };
  for (const auto& [before, after] : rows) {
    SCOPED_TRACE(before->method + " " + before->path + " then " + after->method + " " +
                 after->path);
    fake().reset();
    fake().script("*", before->path, FakeAnswer::json(200, "{}"));
    fake().script("*", after->path, FakeAnswer::json(200, "{}"));
    (void)reply(*before);
    (void)reply(*after);
    const auto seen = fake().requests();
    ASSERT_EQ(seen.size(), 2u);
    const RecordedRequest& r = seen[1];
    EXPECT_EQ(r.method, after->method);
    EXPECT_EQ(r.path, std::string("/api/v2") + after->path);
    EXPECT_EQ(r.header_count("Idempotency-Key"), after->idempotency_key ? 1u : 0u);
    EXPECT_EQ(r.header_count("X-CSRF-Token"), after->method == "GET" ? 0u : 1u);
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header_count("Expect"), 0u);
    if (!after->body) {
      EXPECT_TRUE(r.body.empty()) << r.body;
      EXPECT_EQ(r.header_count("Content-Type"), 0u);
    } else if (std::holds_alternative<ApiBodyJson>(*after->body)) {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      EXPECT_EQ(r.body, R"({"amount":"1.5"})");
    }
    const std::string length = r.header("Content-Length").value_or("0");
    EXPECT_EQ(length, std::to_string(r.body.size()));
  }
}

TEST_F(NetReuse, EachRequestHasItsOwnTimeOut) {
  // The first timed answer comes at once, over a connection already up, and must arrive within
  // the shorter time-out: seconds to spare on a loaded machine. The second comes after that
  // time-out, and seconds before the default one.
  const FakeAnswer at_once = FakeAnswer::json(200, "{}");
  FakeAnswer late = at_once;
  late.delay_ms = 5000;
  FakeAnswer hang;
  hang.hang = true;
  fake().script("GET", kBalances, {at_once, at_once, late, hang});
  EXPECT_EQ(reply(api_request("GET", kBalances)).status, 200);

  auto shorter = api_request("GET", kBalances);
  shorter.timeout_ms = 4000;
  EXPECT_EQ(reply(shorter).status, 200);
  // The default time-out (10 s) on the same handle: the answer after 5 s arrives.
  EXPECT_EQ(reply(api_request("GET", kBalances)).status, 200);
  // And a short one after the long one ends by its own time-out, not the 10 s it would have
  // kept from the one before.
  auto quick = api_request("GET", kBalances);
  quick.timeout_ms = 200;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure(quick).kind, ApiErrorKind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

TEST_F(NetReuse, AFailedTransferLeavesTheNextUntouched) {
  FakeAnswer drop;
  drop.drop = true;
  fake().script("GET", kBalances, {drop, FakeAnswer::json(200, R"({"ok":1})"), drop});
  EXPECT_EQ(failure(api_request("GET", kBalances)).message, "request");
  const ApiReply r = reply(api_request("GET", kBalances));
  EXPECT_EQ(r.data, (json{{"ok", 1}}));
  EXPECT_EQ(failure(api_request("GET", kBalances)).message, "request");
}

TEST_F(NetReuse, WhereAnswersResumeTheirCoroutines) {
  fake().script("GET", kBalances, FakeAnswer::json(200, "{}"));
  const ApiCallRequest req = api_request("GET", kBalances);

  // Left alone, the engine resumes the coroutine itself; leave_engine() hands it to a worker.
  auto hop = [](std::shared_ptr<NetState> net, const ApiCallRequest& req) -> Task<int> {
    auto r = co_await send_api_request(std::move(net), req);
    const bool on_engine = HttpEngine::on_engine_thread();
    co_await leave_engine();
    co_return (r ? 1 : 0) + (on_engine ? 2 : 0) + (HttpEngine::on_engine_thread() ? 4 : 0);
  };
  EXPECT_EQ(run_sync(runtime, hop(net, req)), 1 + 2);

  // A strand's coroutine goes on in its strand, never on the engine thread.
  auto strand = asio::make_strand(runtime.io());
  auto in_strand = [](std::shared_ptr<NetState> net, const ApiCallRequest& req,
                      asio::strand<asio::io_context::executor_type> s) -> Task<int> {
    auto r = co_await send_api_request(std::move(net), req);
    co_return (r ? 1 : 0) + (s.running_in_this_thread() ? 2 : 0) +
        (HttpEngine::on_engine_thread() ? 4 : 0);
  };
  std::promise<int> done;
  auto answer = done.get_future();
  asio::co_spawn(strand, deliver_to(in_strand(net, req, strand), done), asio::detached);
  EXPECT_EQ(answer.get(), 1 + 2);
}

TEST_F(NetReuse, AReplacedClientLetGoOfOnItsOwnThreadStopsIt) {
  FakeAnswer slow = FakeAnswer::json(200, R"({"late":true})");
  slow.hold = "late";
  fake().script("GET", kBalances, slow);
  const auto req = api_request("GET", kBalances);
  // Engines of earlier tests may still be on their way out; this test's client has one.
  ASSERT_TRUE(poll_until([] { return engine_threads() == 1; }));
  std::promise<Result<ApiReply, ApiError>> done;
  auto answer = done.get_future();
  asio::co_spawn(runtime.executor(), deliver_to(send_api_request(net, req), done), asio::detached);
  const bool held = poll_until([&] { return !fake().requests().empty(); });
  // The request holds the only reference to the old client now; it lets go when it ends,
  // on that client's engine thread.
  reset_client(*net);
  // The new engine names its thread once it runs, while the old one still has the request.
  const bool both = poll_until([] { return engine_threads() == 2; });
  fake().release("late");
  ASSERT_TRUE(held);
  EXPECT_TRUE(both);
  auto r = answer.get();
  ASSERT_TRUE(r) << describe(r);
  EXPECT_EQ(r->data, (json{{"late", true}}));
  EXPECT_TRUE(poll_until([] { return engine_threads() == 1; }));

  fake().script("GET", kBalances, FakeAnswer::json(200, "[]"));
  EXPECT_EQ(reply(req).status, 200);
}

}  // namespace
}  // namespace vyx::testing
