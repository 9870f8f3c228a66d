// A request that reached the server is written once: when its connection dies before the answer,
// neither we nor curl send it again on another one. A pooled connection found dead before the
// request is written is replaced, which is no resend.
#include <utility>

#include "net_fixture.h"
#include "support/poll.h"
#include "support/tcp_sockets.h"

namespace vyx::testing {
namespace {

using namespace std::chrono_literals;
constexpr const char* kBalances = "/peatio/account/balances";

class NetResend : public NetFixture {
 protected:
  // Leaves `count` idle connections in the pool: as many requests at once, each held by the
  // server until the last has arrived on a connection of its own.
  void warm_pool(int count, FakeAnswer answer = FakeAnswer::json(200, "{}")) {
    answer.hold = "warm";
    fake().script("GET", kBalances, answer);
    auto held = api_request("GET", kBalances);
    held.timeout_ms = 60'000;  // the longest there is: the server answers when all are there
    const std::vector<ApiCallRequest> burst(static_cast<std::size_t>(count), held);
    for (const auto& r : send_all_once_held(runtime, net, fake(), "warm", burst)) {
      ASSERT_TRUE(r) << describe(r);
    }
  }
  std::size_t copies_of(const ApiCallRequest& req) {
    std::size_t n = 0;
    for (const auto& r : fake().requests()) {
      n += r.method == req.method && r.path == std::string(FakeExchange::kApiPrefix) + req.path;
    }
    return n;
  }
};

TEST_F(NetResend, ARequestWhoseConnectionDiesUnansweredIsSentOnce) {
  auto withdraw = api_request("POST", "/peatio/account/withdraws");
  withdraw.body = ApiBodyJson{json{{"amount", "1.5"}, {"currency", "btc"}}};
  auto otp = api_request("POST", "/barong/resource/otp/enable");
  otp.body = ApiBodyForm{{{"code", "123456"}}};
  const ApiCallRequest remove_device = api_request("DELETE", "/barong/resource/devices/D1");

  FakeAnswer drop;
  drop.drop = true;
  FakeAnswer reset;
  reset.reset_connection = true;
  const std::pair<const char*, FakeAnswer> endings[] = {{"closed", drop}, {"reset", reset}};

  for (int pool : {1, 8}) {
    for (const ApiCallRequest* req :
         {&std::as_const(withdraw), &std::as_const(otp), &remove_device}) {
      for (const auto& [ending, answer] : endings) {
        SCOPED_TRACE(req->method + " " + req->path + ", " + ending + ", pool of " +
                     std::to_string(pool));
        net = make_test_net(fake().api_base());
        fake().reset();
        warm_pool(pool);
        fake().script(req->method, req->path, answer);
        const auto r = send(*req);
        ASSERT_FALSE(r) << describe(r);
        EXPECT_EQ(r.error().kind, ApiErrorKind::Network);
        EXPECT_EQ(r.error().message, "request");
        EXPECT_EQ(copies_of(*req), 1u);
      }
    }
  }
}

TEST_F(NetResend, APoolTheServerClosedIsReplacedBeforeAnythingIsWritten) {
  // The server closes each kept-alive connection right after its answer.
  FakeAnswer closing = FakeAnswer::json(200, "{}");
  closing.close_after_ms = 1;
  warm_pool(8, closing);
  // Every pooled connection has seen the server's end before the next request is written.
  ASSERT_TRUE(poll_until([&] {
    const TcpSockets s = tcp_sockets_to(fake().port());
    return s.open == s.close_wait;
  }));
  auto withdraw = api_request("POST", "/peatio/account/withdraws");
  withdraw.body = ApiBodyJson{json{{"amount", "1.5"}}};
  fake().script("POST", withdraw.path, FakeAnswer::json(201, "{}"));
  EXPECT_EQ(reply(withdraw).status, 201);
  EXPECT_EQ(copies_of(withdraw), 1u);
}

}  // namespace
}  // namespace vyx::testing
