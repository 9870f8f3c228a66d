// The client's cookie jar and CSRF token across requests and resets.
#include <boost/url/parse.hpp>
#include <thread>

#include "net_fixture.h"
#include "support/poll.h"

namespace vyx::testing {
namespace {

using namespace std::chrono_literals;
constexpr const char* kLogin = "/barong/identity/sessions";
constexpr const char* kBalances = "/peatio/account/balances";

class NetClient : public NetFixture {
 protected:
  // Scripts a login answer that sets two cookies, one for the whole origin and one limited to
  // /api/v2/peatio. It also scripts an empty balances answer, then sends the login, which must
  // succeed.
  void login_sets_cookie() {
    FakeAnswer a = FakeAnswer::json(200, R"({"csrf_token":"c1"})");
    a.set_cookies = {"_barong_session=abc; Path=/; HttpOnly", "other=1; Path=/api/v2/peatio"};
    fake().script("POST", kLogin, a);
    fake().script("GET", kBalances, FakeAnswer::json(200, "[]"));
    ASSERT_EQ(reply(api_request("POST", kLogin)).status, 200);
  }
  // Returns the Cookie header the client would send to its origin, or nullopt when no cookie
  // matches.
  std::optional<std::string> origin_cookies() { return cookie_header_for(*net, net->origin); }
};

TEST_F(NetClient, CookiesFromAnswersAreStoredAndSent) {
  login_sets_cookie();
  EXPECT_EQ(origin_cookies(), "_barong_session=abc");
  // The balances page lies under the API base and inside the narrower cookie's path, so both
  // cookies apply there, with the longer path listed first.
  const std::string page_text = fake().api_base() + kBalances;
  auto page = boost::urls::parse_uri(page_text);
  ASSERT_TRUE(page);
  EXPECT_EQ(cookie_header_for(*net, *page), "other=1; _barong_session=abc");

  (void)reply(api_request("GET", kBalances));
  const auto seen = fake().requests();
  ASSERT_EQ(seen.size(), 2u);
  // The login went out before any cookie was stored, so it carried none.
  EXPECT_EQ(seen[0].header_count("Cookie"), 0u);
  EXPECT_EQ(seen[1].cookies,
            (std::map<std::string, std::string>{{"_barong_session", "abc"}, {"other", "1"}}));
  // The header actually sent matches the one computed for the page.
  EXPECT_EQ(seen[1].header("Cookie"), cookie_header_for(*net, *page));
}

TEST_F(NetClient, ExpiredAndSecureCookies) {
  FakeAnswer a = FakeAnswer::json(200, "{}");
  // Max-Age=0 expires the first cookie at once, so only the Secure one remains.
  a.set_cookies = {"gone=1; Path=/; Max-Age=0", "sec=1; Path=/; Secure"};
  fake().script("POST", kLogin, a);
  (void)reply(api_request("POST", kLogin));
  // curl treats the loopback host as a secure origin, and so does the header we compute.
  EXPECT_EQ(origin_cookies(), "sec=1");
}

TEST_F(NetClient, ResetForgetsCookiesAndToken) {
  login_sets_cookie();
  // The token is set by hand so the reset can be seen to clear it.
  net->csrf_token.set("c1");
  reset_client(*net);
  EXPECT_EQ(net->csrf_token.get(), std::nullopt);
  EXPECT_EQ(origin_cookies(), std::nullopt);

  fake().reset();
  // After the reset, the next request goes out with neither a cookie nor a CSRF header.
  fake().script("DELETE", kLogin, FakeAnswer::json(200, "{}"));
  (void)reply(api_request("DELETE", kLogin));
  const auto seen = fake().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header_count("Cookie"), 0u);
  EXPECT_EQ(seen[0].header_count("X-CSRF-Token"), 0u);
}

TEST_F(NetClient, RequestUnderWayDuringResetFinishesOnItsOwnClient) {
  FakeAnswer slow = FakeAnswer::json(200, R"({"late":true})");
  // The server holds this answer under "reset" until it is released, so the reset happens while
  // the request is in flight.
  slow.hold = "reset";
  slow.set_cookies = {"late=1; Path=/"};
  fake().script("POST", kLogin, slow);
  const auto req = api_request("POST", kLogin);
  std::promise<Result<ApiReply, ApiError>> done;
  auto answer = done.get_future();
  asio::co_spawn(runtime.executor(), deliver_to(send_api_request(net, req), done), asio::detached);

  // Reset while the server holds the request; it answers only after that.
  const bool held = poll_until([&] { return !fake().requests().empty(); });
  // Keeps the client the request started on, to look into its jar after the reset.
  const HttpClient old = net->http_client.get();
  reset_client(*net);
  // The release comes only after reset_client, so the Set-Cookie arrives after the client has been
  // swapped.
  fake().release("reset");
  // held is asserted only after the release, so a failed poll still lets the held request end
  // before the test stops.
  ASSERT_TRUE(held);
  ASSERT_EQ(fake().requests().size(), 1u);

  auto r = answer.get();
  ASSERT_TRUE(r) << describe(r);
  EXPECT_EQ(r->data, (json{{"late", true}}));
  EXPECT_EQ(cookie_header_for(old, net->origin), "late=1");  // went to the old jar
  EXPECT_EQ(origin_cookies(), std::nullopt);                 // and is lost for later requests
}

// A WsStopSlot holds at most one stop sender. stop_ws fires the sender and empties the slot, and
// putting in a new sender fires the one it replaces.
TEST(WsStopSlot, StopFiresOnceAndEmptySlotIsANoOp) {
  Runtime runtime{1, 1};
  WsStopSlot slot;
  stop_ws(slot);  // empty: nothing happens
  auto [sender, receiver] = make_stop_signal(runtime.executor());
  put_ws_stop(slot, std::move(sender));
  EXPECT_FALSE(receiver.stopped());
  stop_ws(slot);
  EXPECT_TRUE(receiver.stopped());
  EXPECT_FALSE(slot.sender.has_value());
  stop_ws(slot);  // a second stop finds the slot empty
  EXPECT_FALSE(slot.sender.has_value());

  auto [first, first_rx] = make_stop_signal(runtime.executor());
  auto [second, second_rx] = make_stop_signal(runtime.executor());
  put_ws_stop(slot, std::move(first));
  put_ws_stop(slot, std::move(second));  // a replaced sender is fired
  EXPECT_TRUE(first_rx.stopped());
  EXPECT_FALSE(second_rx.stopped());
  stop_ws(slot);
  EXPECT_TRUE(second_rx.stopped());
}

}  // namespace
}  // namespace vyx::testing
