// What goes on the wire: method, headers, query and body, as the fake exchange recorded them.
#include "net_fixture.h"

namespace vyx::testing {
namespace {

class NetRequest : public NetFixture {
 protected:
  // Sends one request that must succeed and answers what the server saw.
  RecordedRequest sent(const ApiCallRequest& req) {
    // Reset first so the count below sees only this request; the "*" script answers any method on
    // the path.
    fake().reset();
    fake().script("*", req.path, FakeAnswer::json(200, "{}"));
    (void)reply(req);
    auto seen = fake().requests();
    // On a count mismatch it records the failure and returns an empty RecordedRequest, so the
    // caller's checks fail instead of indexing past the end.
    if (seen.size() != 1) {
      ADD_FAILURE() << "expected one request, got " << seen.size();
      return {};
    }
    return seen[0];
  }
};

// Any casing of the method reaches the wire upper-cased, and every method except GET carries the
// current CSRF token.
TEST_F(NetRequest, MethodIsUpperCasedAndCsrfGoesWithEveryMethodButGet) {
  net->csrf_token.set("tok-1");
  struct Case {
    const char* method;
    const char* path;
    const char* wire;
    bool csrf;
  };
  const Case cases[] = {
      {"get", "/peatio/account/balances", "GET", false},
      {"Get", "/peatio/account/balances", "GET", false},
      {"delete", "/barong/identity/sessions", "DELETE", true},
      {"post", "/barong/identity/sessions", "POST", true},
      {"put", "/barong/resource/users/password", "PUT", true},
      {"pAtCh", "/peatio/account/beneficiaries/17/activate", "PATCH", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const RecordedRequest r = sent(api_request(c.method, c.path));
    EXPECT_EQ(r.method, c.wire);
    EXPECT_EQ(r.path, std::string("/api/v2") + c.path);
    EXPECT_EQ(r.header("X-CSRF-Token"),
              c.csrf ? std::optional<std::string>("tok-1") : std::nullopt);
  }
  // With no token set, the header is left out entirely rather than sent empty.
  net->csrf_token.set(std::nullopt);
  EXPECT_EQ(sent(api_request("POST", "/barong/identity/sessions")).header_count("X-CSRF-Token"),
            0u);
}

// A GET carries only the defaults: no Content-Type, Cookie, Expect or Idempotency-Key header
// appears unless asked for.
TEST_F(NetRequest, DefaultHeadersAndIdempotencyKey) {
  const RecordedRequest plain = sent(api_request("GET", "/peatio/account/balances"));
  EXPECT_EQ(plain.header("Accept"), "application/json");
  EXPECT_EQ(plain.header("User-Agent"), "VYXWallet-Desktop (Windows NT 10.0)");
  EXPECT_EQ(plain.header_count("Idempotency-Key"), 0u);
  EXPECT_EQ(plain.header_count("Content-Type"), 0u);
  EXPECT_EQ(plain.header_count("Cookie"), 0u);
  EXPECT_EQ(plain.header_count("Expect"), 0u);

  // The key goes out verbatim even when empty or holding a tab, unlike the control bytes refused
  // in the refusal tests.
  for (const std::string key : {"", "abc-123", "with\ttab"}) {
    SCOPED_TRACE(key);
    auto req = api_request("POST", "/peatio/account/withdraws");
    req.idempotency_key = key;
    const RecordedRequest r = sent(req);
    EXPECT_EQ(r.header_count("Idempotency-Key"), 1u);
    EXPECT_EQ(r.header("Idempotency-Key"), key);
  }
}

// Null-valued keys are dropped, keys go in byte order, spaces become '+', arrays and objects are
// sent as compact JSON text, and '~' is percent-encoded while '*', '-', '.' and '_' are not.
TEST_F(NetRequest, QueryInByteOrderWithFormEncoding) {
  struct Case {
    std::optional<json> query;
    bool has_query;
    const char* raw;
  };
  // Byte order example: 'B' is 0x42, '_' is 0x5F and 'a' is 0x61, so the result is B=1&_=3&a=2. An
  // empty object still yields a '?' with nothing after it, while no query at all yields no '?'.
  const Case cases[] = {
      {std::nullopt, false, ""},
      {json::object(), true, ""},
      {json{{"c", nullptr}}, true, ""},
      {json{{"b", 2}, {"a", "x y"}, {"c", nullptr}}, true, "a=x+y&b=2"},
      {json{{"v", json::array({1, 2})}}, true, "v=%5B1%2C2%5D"},
      {json{{"t", true}, {"o", json{{"k", "v"}}}}, true, "o=%7B%22k%22%3A%22v%22%7D&t=true"},
      {json{{"a&b=", "1+1/2?#"}}, true, "a%26b%3D=1%2B1%2F2%3F%23"},
      {json{{"k", "ünï*-._~"}}, true, "k=%C3%BCn%C3%AF*-._%7E"},
      {json{{"B", 1}, {"a", 2}, {"_", 3}}, true, "B=1&_=3&a=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query ? c.query->dump() : "none");
    auto req = api_request("GET", "/peatio/account/transactions");
    req.query = c.query;
    const RecordedRequest r = sent(req);
    // The query never leaks into the recorded path.
    EXPECT_EQ(r.path, "/api/v2/peatio/account/transactions");
    EXPECT_EQ(r.has_query, c.has_query);
    EXPECT_EQ(r.query, c.raw);
  }
}

TEST_F(NetRequest, UnicodeDigitsInThePathArePercentEncoded) {
  // Arabic-Indic one and seven: \d admits them, the URL carries their UTF-8 bytes.
  const RecordedRequest r =
      sent(api_request("PATCH", "/peatio/account/beneficiaries/\u0661\u0667/activate"));
  // In UTF-8, U+0661 is D9 A1 and U+0667 is D9 A7, and each byte is percent-encoded.
  EXPECT_EQ(r.path, "/api/v2/peatio/account/beneficiaries/%D9%A1%D9%A7/activate");
}

TEST_F(NetRequest, DotSegmentsAreSentAsTheAllowlistSawThem) {
  // The trailing "." is not normalised away; the server sees exactly the path that passed the
  // allowlist.
  const RecordedRequest r = sent(api_request("GET", "/peatio/account/deposit_address/."));
  EXPECT_EQ(r.path, "/api/v2/peatio/account/deposit_address/.");
}

TEST_F(NetRequest, JsonBodyIsCompactWithSortedKeys) {
  auto req = api_request("POST", "/peatio/account/withdraws");
  req.body = ApiBodyJson{json::parse(R"({"z":[1,{"y":true,"x":null}],"a":"é","m":1.5})")};
  const RecordedRequest r = sent(req);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, R"({"a":"é","m":1.5,"z":[1,{"x":null,"y":true}]})");
}

TEST_F(NetRequest, FormBodyIsMultipartWithFieldsInOrder) {
  auto req = api_request("POST", "/barong/resource/otp/enable");
  // The repeated "code" field is kept, and fields keep their given order instead of being sorted
  // as JSON keys are.
  req.body = ApiBodyForm{{{"code", "123456"}, {"a", "x y"}, {"code", "second"}}};
  const RecordedRequest r = sent(req);
  const std::string type = r.header("Content-Type").value_or("");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  // The boundary is whatever follows the first '=' in the header, since the test does not fix it.
  const std::string boundary = type.substr(type.find('=') + 1);
  const std::string expected = "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"code\"\r\n\r\n123456\r\n"
                               "--" +
                               boundary +
                               "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx y\r\n"
                               "--" +
                               boundary +
                               "\r\nContent-Disposition: form-data; name=\"code\"\r\n\r\nsecond\r\n"
                               "--" +
                               boundary + "--\r\n";
  EXPECT_EQ(r.body, expected);
}

// A POST or DELETE without a body sends neither a Content-Type nor any body bytes.
TEST_F(NetRequest, BodilessRequestsCarryNoContentType) {
  for (const char* method : {"POST", "DELETE"}) {
    SCOPED_TRACE(method);
    const RecordedRequest r = sent(api_request(method, "/barong/identity/sessions"));
    EXPECT_EQ(r.header_count("Content-Type"), 0u);
    EXPECT_TRUE(r.body.empty());
  }
}

TEST_F(NetRequest, HeadEndsWithTheAnswerHeadAndTheHandleServesTheNextBody) {
  // The allowlist admits no HEAD; the client still sends one right.
  constexpr const char* kPath = "/peatio/account/balances";
  fake().script("*", kPath, FakeAnswer::json(200, R"({"ok":true})"));
  // Using the client directly bypasses the allowlist, which would refuse HEAD.
  const std::shared_ptr<CurlClient> client = net->http_client.get().client;
  auto send = [&](std::string method) {
    HttpRequest req;
    req.method = std::move(method);
    req.url = fake().api_base() + kPath;
    // The client's default time-out (10 s): seconds to spare for the answer, and a HEAD that
    // waited for a body would still end there and fail.
    return run_sync(runtime, client->send(std::move(req)));
  };
  const TransferOutcome head = send("HEAD");
  EXPECT_EQ(head.code, CURLE_OK) << head.error;
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // The same handle, reused: a GET reads its body again.
  const TransferOutcome get = send("GET");
  EXPECT_EQ(get.code, CURLE_OK) << get.error;
  EXPECT_EQ(get.body, R"({"ok":true})");
  // Two recorded requests, the first a HEAD, show that both went out in order on the same client.
  ASSERT_EQ(fake().requests().size(), 2u);
  EXPECT_EQ(fake().requests()[0].method, "HEAD");
}

}  // namespace
}  // namespace vyx::testing
