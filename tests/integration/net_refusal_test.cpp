// Requests refused before anything is sent: the fake exchange's log must stay empty.
#include "log/log_testing.h"
#include "net_fixture.h"

namespace vyx::testing {
namespace {

class NetRefusal : public NetFixture {};

// Each case must come back as ForbiddenPath with a message that echoes the path as given, no error
// codes, and exactly one warning line.
TEST_F(NetRefusal, PathRulesAndAllowlistRefuseWithoutTraffic) {
  struct Case {
    const char* method;
    std::string path;
    const char* logged_method;
  };
  // The logged method is upper-cased but not trimmed: "delete" logs as DELETE, while " GET" keeps
  // its leading space.
  const Case cases[] = {
      {"GET", "/peatio/account/balances?limit=5", "GET"},
      {"GET", "/peatio/../x", "GET"},
      {"GET", "peatio/account/balances", "GET"},
      {"GET", "", "GET"},
      {"GET", "/peatio/account/deposit_address/a..b", "GET"},  // the row's pattern would admit it
      {"GET", "/peatio/account/balances#frag", "GET"},
      {"delete", "/push/subscription", "DELETE"},
      {"PUT", "/push/subscription", "PUT"},
      {"GET", "/custom/pnl", "GET"},
      {"HEAD", "/peatio/account/balances", "HEAD"},
      {"OPTIONS", "/peatio/account/balances", "OPTIONS"},
      {" GET", "/peatio/account/balances", " GET"},
      {"POST", "/peatio/account/beneficiaries/17/activate", "POST"},
      {"GET", "/peatio/account/balances\n", "GET"},
      {"GET", "/peatio/account/%62alances", "GET"},
  };
  log::CaptureLogs logs;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // Clearing per case makes the single-line check count only this request's log output.
    logs.clear();
    const ApiError e = failure(api_request(c.method, c.path));
    EXPECT_EQ(e.kind, ApiErrorKind::ForbiddenPath);
    EXPECT_EQ(e.message, "forbidden path: " + c.path);
    EXPECT_TRUE(e.codes.empty());
    const auto lines = logs.entries();
    // An ASSERT inside the loop ends the whole test on a wrong line count, so the later cases are
    // then not run.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(" WARN vyx_wallet_desktop_lib::net: allowlist dışı istek "
                                    "reddedildi path=") +
                            c.path + " method=" + c.logged_method);
  }
  // Checked once after the loop because the fake's request log accumulates across every case.
  EXPECT_TRUE(fake().requests().empty());

  // The same server does see an admitted request, so the empty log above means something.
  fake().script("GET", "/peatio/account/balances", FakeAnswer::json(200, "[]"));
  EXPECT_EQ(reply(api_request("GET", "/peatio/account/balances")).status, 200);
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(NetRefusal, HeaderValuesWithControlBytesFailAsNetworkBeforeSending) {
  net->csrf_token.set("token");
  // The NUL case needs the length argument; built from a plain literal, the string would stop at
  // "a".
  const std::string bad[] = {"a\nb",  "a\rb",  std::string("a\0b", 3),
                             "a\x01", "a\x7f", "caf\xc3\xa9"};
  for (const std::string& value : bad) {
    SCOPED_TRACE(::testing::PrintToString(value));
    auto key = api_request("POST", "/peatio/account/withdraws");
    key.idempotency_key = value;
    const ApiError by_key = failure(key);
    EXPECT_EQ(by_key.kind, ApiErrorKind::Network);
    EXPECT_EQ(by_key.message, "network");

    // The same value is tried as the CSRF token on a DELETE; the valid token is then put back so
    // that the next idempotency-key case fails only because of its key.
    net->csrf_token.set(value);
    const ApiError by_token = failure(api_request("DELETE", "/barong/identity/sessions"));
    EXPECT_EQ(by_token.kind, ApiErrorKind::Network);
    EXPECT_EQ(by_token.message, "network");
    net->csrf_token.set("token");
  }
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(NetRefusal, ZeroTimeOutTimesOutAtOnceWithoutSending) {
  auto req = api_request("GET", "/peatio/account/balances");
  // A time-out of zero is refused as Timeout before any connection is made.
  req.timeout_ms = 0;
  const ApiError e = failure(req);
  EXPECT_EQ(e.kind, ApiErrorKind::Timeout);
  EXPECT_EQ(e.message, "timeout");
  EXPECT_TRUE(fake().requests().empty());
}

}  // namespace
}  // namespace vyx::testing
