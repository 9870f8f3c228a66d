// How answers become an ApiReply or an http ApiError: status split, data rules, header map,
// Retry-After, redirects.
#include "net_fixture.h"

namespace vyx::testing {
namespace {

constexpr const char* kPath = "/peatio/account/balances";

class NetResponse : public NetFixture {
 protected:
  // Resets the fake so earlier scripts and records are gone, scripts one GET answer on kPath and
  // returns the raw Result, success or error.
  Result<ApiReply, ApiError> answer_with(FakeAnswer a) {
    fake().reset();
    fake().script("GET", kPath, std::move(a));
    return send(api_request("GET", kPath));
  }
};

// Example: nested(2) is "[[]]", an array nested depth levels deep.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A null type leaves the answer without any Content-Type header, which the "array without type"
// case relies on.
FakeAnswer with_type(int status, const char* type, std::string body) {
  FakeAnswer a;
  a.status = status;
  if (type != nullptr) a.headers = {{"Content-Type", type}};
  a.body = std::move(body);
  return a;
}

// An empty body or JSON null gives null data. A body starting with '{' or '[' is parsed whatever
// its type. Otherwise only the exact lower-case application/json or application/problem+json type
// triggers parsing, and anything unparsable stays text.
TEST_F(NetResponse, BodyBecomesDataByContentTypeAndFirstByte) {
  struct Case {
    const char* name;
    const char* type;
    std::string body;
    json data;
  };
  // Invalid UTF-8 becomes U+FFFD: "a\xff\xfe" followed by "b" gives two replacements, one per bad
  // byte, while the truncated sequence "\xe2\x82" gives one. Nesting of 127 levels parses, but 128
  // falls back to text.
  const Case cases[] = {
      {"empty", "application/json", "", nullptr},
      {"json null", "application/json", "null", nullptr},
      {"object as text/plain", "text/plain", R"({"a":1})", json{{"a", 1}}},
      {"array without type", nullptr, "[1,2]", json::array({1, 2})},
      {"blank before brace stays text", "text/plain", R"( {"a":1})", R"( {"a":1})"},
      {"blank before brace with json type", "application/json", R"( {"a":1})", json{{"a", 1}}},
      {"broken json is text", "application/json", "[1,2", "[1,2"},
      {"problem+json", "application/problem+json", "\"x\"", "x"},
      {"upper-case type is not json", "Application/JSON", "12", "12"},
      {"upper-case type, object still parsed", "Application/JSON", R"({"b":2})", json{{"b", 2}}},
      {"plain text", "text/plain", "hello", "hello"},
      {"invalid utf-8 text", "text/plain",
       "a\xff\xfe"
       "b",
       "a\uFFFD\uFFFD"
       "b"},
      {"truncated sequence is one replacement", "text/plain", "a\xe2\x82", "a\uFFFD"},
      {"invalid utf-8 inside json", "application/json", "{\"a\":\"\xc0\"}", json{{"a", "\uFFFD"}}},
      {"127 levels are parsed", "application/json", nested(127), json::parse(nested(127))},
      {"128 levels are text", "application/json", nested(128), nested(128)},
      {"very deep nesting is text", "application/json", nested(200000), nested(200000)},
      {"number", "application/json", "18446744073709551615", 18446744073709551615ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = answer_with(with_type(200, c.type, c.body));
    ASSERT_TRUE(r) << describe(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->data, c.data);
  }
}

// Statuses below 400 are replies, and 400 and up are Http errors. An error's data is absent for an
// empty or JSON null body, codes keep only the string entries of "errors", and until is set only
// when it is a string.
TEST_F(NetResponse, StatusSplitAndErrorFields) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    bool ok;
    std::uint16_t status;
    std::optional<json> data;
    std::vector<std::string> codes;
    std::optional<std::string> until;
  };
  // Example: errors ["a.b",5,"c.d"] yields the codes "a.b" and "c.d", with the 5 skipped; a string
  // "errors" yields no codes at all.
  const Case cases[] = {
      {"204 no body", with_type(204, nullptr, ""), true, 204, json(nullptr), {}, {}},
      {"399 is success", FakeAnswer::json(399, "{}"), true, 399, json::object(), {}, {}},
      {"400 is an error", FakeAnswer::json(400, "{}"), false, 400, json::object(), {}, {}},
      {"json null error has no data", FakeAnswer::json(422, "null"), false, 422, {}, {}, {}},
      {"empty error has no data", with_type(503, nullptr, ""), false, 503, {}, {}, {}},
      {"plain text 500", FakeAnswer::text(500, "oops"), false, 500, json("oops"), {}, {}},
      {"codes and until",
       FakeAnswer::json(400, R"({"errors":["a.b",5,"c.d"],"until":"2026-12-31T00:00:00Z"})"),
       false,
       400,
       json::parse(R"({"errors":["a.b",5,"c.d"],"until":"2026-12-31T00:00:00Z"})"),
       {"a.b", "c.d"},
       "2026-12-31T00:00:00Z"},
      {"until a number, errors a string",
       FakeAnswer::json(403, R"({"errors":"x","until":5})"),
       false,
       403,
       json::parse(R"({"errors":"x","until":5})"),
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = answer_with(c.answer);
    ASSERT_EQ(r.ok(), c.ok) << describe(r);
    if (c.ok) {
      EXPECT_EQ(r->status, c.status);
      // Every success row sets data, so the dereference has a value.
      EXPECT_EQ(r->data, *c.data);
      continue;
    }
    const ApiError& e = r.error();
    EXPECT_EQ(e.kind, ApiErrorKind::Http);
    EXPECT_EQ(e.status, c.status);
    // Example: a 422 answer gives the message "http 422".
    EXPECT_EQ(e.message, "http " + std::to_string(c.status));
    EXPECT_EQ(e.data, c.data);
    EXPECT_EQ(e.codes, c.codes);
    EXPECT_EQ(e.until, c.until);
  }
}

// Names are lower-cased, and a repeated name keeps the last value whatever its case. A non-ASCII
// value drops the header, tabs and empty values are kept, and Set-Cookie never appears in the map.
TEST_F(NetResponse, HeaderMapRules) {
  FakeAnswer a = FakeAnswer::json(200, "{}");
  a.headers = {{"Content-Type", "application/json"},
               {"X-Twice", "first"},
               {"x-twice", "second"},
               {"X-Bad", "caf\u00e9"},
               {"X-Tab", "a\tb"},
               {"X-Empty", ""}};
  a.set_cookies = {"s=1; Path=/"};
  auto r = answer_with(a);
  ASSERT_TRUE(r) << describe(r);
  const auto& h = r->headers;
  EXPECT_EQ(h.at("content-type"), "application/json");
  EXPECT_EQ(h.at("x-twice"), "second");
  EXPECT_EQ(h.count("x-bad"), 0u);
  EXPECT_EQ(h.at("x-tab"), "a\tb");
  EXPECT_EQ(h.at("x-empty"), "");
  EXPECT_EQ(h.count("set-cookie"), 0u);
  for (const auto& [name, value] : h) {
    EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
  }
}

// An error's retry_after_s takes only a plain decimal with an optional '+', up to the largest
// uint64; one more than that, a date, a minus sign, a fraction or a bare '+' gives none. Only the
// first header counts: "7","9" gives 7, but "x","9" gives none.
TEST_F(NetResponse, RetryAfterOnErrors) {
  struct Case {
    std::vector<std::string> values;
    std::optional<std::uint64_t> retry;
  };
  const Case cases[] = {
      {{"120"}, 120},
      {{"+120"}, 120},
      {{"0"}, 0},
      {{"18446744073709551615"}, 18446744073709551615ull},
      {{"18446744073709551616"}, std::nullopt},
      {{"Wed, 21 Oct 2026 07:28:00 GMT"}, std::nullopt},
      {{"-1"}, std::nullopt},
      {{"1.5"}, std::nullopt},
      {{"+"}, std::nullopt},
      {{"7", "9"}, 7},
      {{"x", "9"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace names only the first value, the one that decides.
    SCOPED_TRACE(c.values[0]);
    FakeAnswer a = FakeAnswer::json(429, "{}");
    for (const auto& v : c.values) a.headers.emplace_back("Retry-After", v);
    auto r = answer_with(a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().retry_after_s, c.retry);
  }
  // On a success the header map keeps the last one.
  FakeAnswer ok = FakeAnswer::json(200, "{}");
  ok.headers.emplace_back("Retry-After", "7");
  ok.headers.emplace_back("Retry-After", "9");
  auto r = answer_with(ok);
  ASSERT_TRUE(r) << describe(r);
  EXPECT_EQ(r->headers.at("retry-after"), "9");
}

// A 302 is a success with its location header and null data, and the fake records one request, so
// the target was never fetched.
TEST_F(NetResponse, RedirectIsReturnedNotFollowed) {
  FakeAnswer a;
  a.status = 302;
  a.redirect = fake().origin() + "/api/v2/peatio/account/transactions";
  auto r = answer_with(a);
  ASSERT_TRUE(r) << describe(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->headers.at("location"), *a.redirect);
  EXPECT_EQ(r->data, nullptr);
  EXPECT_EQ(fake().requests().size(), 1u);
}

TEST_F(NetResponse, BodyThatBreaksOffCountsAsEmpty) {
  FakeAnswer cut = FakeAnswer::json(200, R"({"a":"0123456789"})");
  // The body stops after 5 bytes, and the partial text is not kept as text: the data is null on
  // success and absent on an error.
  cut.cut_after = 5;
  auto r = answer_with(cut);
  ASSERT_TRUE(r) << describe(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->data, nullptr);

  cut.status = 500;
  auto e = answer_with(cut);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().status, 500);
  EXPECT_EQ(e.error().data, std::nullopt);
}

TEST_F(NetResponse, BodyThatOutlastsTheTimeOutCountsAsEmpty) {
  // The head comes at once and must arrive within the time-out: over a connection already up,
  // with seconds to spare on a loaded machine. The body never comes before the client gives up.
  FakeAnswer slow = FakeAnswer::json(200, R"({"a":1})");
  // The body is delayed by an hour; the 5 s time-out below ends the wait long before that.
  slow.body_delay_ms = 3'600'000;
  // The two answers are used in order: the first warms up a connection, and the second is the slow
  // one.
  fake().script("GET", kPath, {FakeAnswer::json(200, "{}"), slow});
  EXPECT_EQ(reply(api_request("GET", kPath)).status, 200);
  auto req = api_request("GET", kPath);
  // 5 s leaves room for the head on a loaded machine; the reply still succeeds with the head's
  // status and null data.
  req.timeout_ms = 5000;
  auto r = send(req);
  ASSERT_TRUE(r) << describe(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->data, nullptr);
}

}  // namespace
}  // namespace vyx::testing
