// Transport failures and their classification, time-outs, cancellation and many requests at once.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>

#include "net_fixture.h"
#include "runtime/stop_signal.h"
#include "support/poll.h"
#include "support/tcp_sockets.h"

namespace vyx::testing {
namespace {

using namespace std::chrono_literals;
constexpr const char* kPath = "/peatio/account/balances";

// A loopback port with nobody listening: bound, then closed.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

class NetTransport : public NetFixture {
 protected:
  ApiError failure_against(const std::string& base, std::optional<std::uint64_t> timeout_ms = {},
                           const ClientSettings& settings = {}) {
    auto other = make_test_net(base, settings);
    auto req = api_request("GET", kPath);
    req.timeout_ms = timeout_ms;
    auto r = send_sync(runtime, other, req);
    if (r) {
      ADD_FAILURE() << base << ": " << describe(r);
      return {};
    }
    return std::move(r).error();
  }
};

TEST_F(NetTransport, FailuresAreClassified) {
  struct Case {
    const char* name;
    std::string base;
    std::optional<FakeAnswer> answer;  // of the fake exchange, for the request's path
    ApiErrorKind kind;
    const char* message;
  };
  FakeAnswer garbage;
  garbage.raw = "garbage\r\n\r\n";
  FakeAnswer giant_header;
  giant_header.raw = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(200 * 1024, 'a') + "\r\n\r\n";
  const std::string loopback = "127.0.0.1:";
  const std::string fake_base = fake().api_base();
  const Case cases[] = {
      {"refused",
       "http://" + loopback + std::to_string(closed_port()) + "/api/v2",
       {},
       ApiErrorKind::Network,
       "connect"},
      {"tls handshake with a plain http server",
       "https://" + loopback + std::to_string(fake().port()) + "/api/v2",
       {},
       ApiErrorKind::Network,
       "connect"},
      {"scheme curl may not use",
       "ftp://" + loopback + std::to_string(fake().port()) + "/api/v2",
       {},
       ApiErrorKind::Network,
       "network"},
      // Curl's own codes for these (1, unsupported protocol, and 27, out of memory) say
      // nothing of the phase: the answer head was being read.
      {"garbage status line", fake_base, garbage, ApiErrorKind::Network, "request"},
      {"200 KiB header line", fake_base, giant_header, ApiErrorKind::Network, "request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    if (c.answer) fake().script("GET", kPath, *c.answer);
    const ApiError e = failure_against(c.base);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.message, c.message);
    EXPECT_TRUE(e.codes.empty());
    EXPECT_FALSE(e.status);
  }
}

TEST_F(NetTransport, ConnectionClosedWithoutAnswerIsARequestFailure) {
  FakeAnswer drop;
  drop.drop = true;
  fake().script("GET", kPath, drop);
  const ApiError e = failure(api_request("GET", kPath));
  EXPECT_EQ(e.kind, ApiErrorKind::Network);
  EXPECT_EQ(e.message, "request");
}

TEST_F(NetTransport, UnansweredRequestTimesOut) {
  FakeAnswer hang;
  hang.hang = true;
  fake().script("GET", kPath, {FakeAnswer::json(200, "{}"), hang});
  // An answered request first: the connection is up before the timed one starts.
  EXPECT_EQ(reply(api_request("GET", kPath)).status, 200);
  auto req = api_request("GET", kPath);
  // The server records a request only if the client is still there when its handler runs:
  // seconds for that on a loaded machine.
  req.timeout_ms = 5000;
  const ApiError e = failure(req);
  EXPECT_EQ(e.kind, ApiErrorKind::Timeout);
  EXPECT_EQ(e.message, "timeout");
  // Sent once: the warm-up and this one.
  EXPECT_TRUE(poll_until([&] { return fake().requests().size() >= 2; }));
  EXPECT_EQ(fake().requests().size(), 2u);
}

TEST_F(NetTransport, ConnectionSetUpLimitAppliesInsideALongRequestTimeOut) {
  // The silent port takes the TCP connection and never answers the TLS hello.
  ClientSettings quick;
  quick.connect_timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  const ApiError e = failure_against(
      "https://127.0.0.1:" + std::to_string(fake().silent_port()) + "/api/v2", 60'000, quick);
  EXPECT_EQ(e.kind, ApiErrorKind::Timeout);
  EXPECT_EQ(e.message, "timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // not the request's 60 s
}

TEST_F(NetTransport, EachRequestEndsByItsOwnTimeOutWhateverTheFirstDoes) {
  // A fresh client whose first request stalls: in the answer (http), in the TLS handshake
  // (https). The requests after it do not wait for its connection: they are all over while it
  // still waits, and it is given up after that.
  using namespace boost::asio::experimental::awaitable_operators;
  FakeAnswer hang;
  hang.hang = true;
  struct Case {
    const char* name;
    std::uint16_t port;
    std::string scheme;
    bool answered;  // the quick ones get their reply, or else their time-out
  };
  const Case cases[] = {{"http, answer stalls", fake().port(), "http", true},
                        {"https, handshake stalls", fake().silent_port(), "https", false}};
  // Answers whether the stop came first.
  auto given_up = [](std::shared_ptr<NetState> net, ApiCallRequest req,
                     StopReceiver stop) -> Task<bool> {
    auto request = send_api_request(std::move(net), req);
    auto wait = stop.wait();
    auto winner = co_await (std::move(request) || std::move(wait));
    co_return winner.index() == 1;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    fake().script("GET", kPath, hang);
    fake().script("GET", "/peatio/account/transactions", FakeAnswer::json(200, "[]"));
    // The stalled one's limits are the longest there are: only the stop below ends it, so the
    // quick ones cannot be let through by its own end.
    ClientSettings patient;
    patient.connect_timeout = 60s;
    auto fresh =
        make_test_net(c.scheme + "://127.0.0.1:" + std::to_string(c.port) + "/api/v2", patient);
    auto stalled = api_request("GET", kPath);
    stalled.timeout_ms = 60'000;
    auto [stop, stop_wait] = make_stop_signal(runtime.executor());
    std::promise<bool> first;
    auto first_done = first.get_future();
    asio::co_spawn(runtime.executor(),
                   deliver_to(given_up(fresh, stalled, std::move(stop_wait)), first),
                   asio::detached);
    // The stalled request has its connection before the others start.
    EXPECT_TRUE(poll_until(
        [&] { return c.answered ? !fake().requests().empty() : tcp_sockets_to(c.port).open > 0; }));

    auto quick = api_request("GET", "/peatio/account/transactions");
    // The answered ones have the default time-out: plenty for a reply from this machine.
    if (!c.answered) quick.timeout_ms = 500;
    for (const auto& r : send_all(runtime, fresh, std::vector<ApiCallRequest>(5, quick))) {
      if (c.answered) {
        EXPECT_TRUE(r) << describe(r);
      } else {
        EXPECT_TRUE(!r && r.error().kind == ApiErrorKind::Timeout) << describe(r);
      }
    }
    EXPECT_EQ(first_done.wait_for(0s), std::future_status::timeout)
        << "the quick requests waited for the stalled one";
    stop.fire();
    EXPECT_TRUE(first_done.get());
  }
}

TEST(RequestTimeOut, DefaultAndCap) {
  const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
      {std::nullopt, 10'000}, {25'000, 25'000}, {60'000, 60'000}, {120'000, 60'000}, {0, 0}};
  for (const auto& [given, expected] : cases) {
    ApiCallRequest req;
    req.timeout_ms = given;
    EXPECT_EQ(effective_timeout_ms(req), expected);
  }
}

TEST_F(NetTransport, AbandonedRequestIsRemovedAndTheClientKeepsWorking) {
  using namespace boost::asio::experimental::awaitable_operators;
  FakeAnswer hang;
  hang.hang = true;
  fake().script("GET", kPath, hang);
  auto req = api_request("GET", kPath);
  req.timeout_ms = 60'000;
  auto race = [](std::shared_ptr<NetState> net, const ApiCallRequest& req) -> Task<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
    auto request = send_api_request(std::move(net), req);
    auto wait = timer.async_wait(asio::use_awaitable);
    auto winner = co_await (std::move(request) || std::move(wait));
    co_return winner.index() == 1;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(run_sync(runtime, race(net, req)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

  fake().script("GET", kPath, FakeAnswer::json(200, "[]"));
  EXPECT_EQ(reply(api_request("GET", kPath)).status, 200);
}

TEST_F(NetTransport, ManyConcurrentRequestsAllComplete) {
  fake().script("GET", kPath, FakeAnswer::json(200, R"({"ok":true})"));
  auto many = [](std::shared_ptr<NetState> net, int count) -> Task<int> {
    using namespace boost::asio::experimental::awaitable_operators;
    const auto req = api_request("GET", kPath);
    int ok = 0;
    // Pairs of requests in flight at once, from many coroutines.
    for (int i = 0; i < count; i += 2) {
      auto a = send_api_request(net, req);
      auto b = send_api_request(net, req);
      auto [ra, rb] = co_await (std::move(a) && std::move(b));
      ok += (ra ? 1 : 0) + (rb ? 1 : 0);
    }
    co_return ok;
  };
  std::vector<std::future<int>> results;
  std::vector<std::promise<int>> promises(8);
  for (auto& p : promises) {
    results.push_back(p.get_future());
    asio::co_spawn(runtime.executor(), deliver_to(many(net, 20), p), asio::detached);
  }
  int total = 0;
  for (auto& f : results) total += f.get();
  EXPECT_EQ(total, 160);
  EXPECT_EQ(fake().requests().size(), 160u);
}

}  // namespace
}  // namespace vyx::testing
