/*
 * Checks the cookie jar's pure pieces: reading one Netscape cookie-file line into a StoredCookie,
 * and choosing which stored cookies form the Cookie header for a URL at a given time. The header
 * test runs one jar against several URLs. It covers domain and subdomain matching, path prefixes
 * on segment boundaries, the secure flag, expiry against a fixed now, and longer paths coming
 * first.
 */
#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "net/cookie_jar.h"

namespace vyx {
namespace {

// A fixed now keeps expiry independent of the real clock.
constexpr std::time_t kNow = 1'800'000'000;

// Builds a cookie whose value is always "v". An expires of 0 counts as no expiry, as the root and
// exact cookies show by appearing in headers.
StoredCookie cookie(std::string domain, bool subdomains, std::string path, std::string name,
                    bool secure = false, std::int64_t expires = 0) {
  StoredCookie c;
  c.domain = std::move(domain);
  c.include_subdomains = subdomains;
  c.path = std::move(path);
  c.name = std::move(name);
  c.value = "v";
  c.secure = secure;
  c.expires = expires;
  return c;
}

TEST(CookieJar, ParsesNetscapeLines) {
  // Fields are tab-separated: domain, subdomain flag, path, secure, expiry, name, value. The
  // #HttpOnly_ prefix sets http_only and is stripped, as is the domain's leading dot.
  auto c = parse_netscape_line("#HttpOnly_.example.com\tTRUE\t/api\tTRUE\t1800000000\tsid\tabc");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->domain, "example.com");
  EXPECT_TRUE(c->include_subdomains);
  EXPECT_TRUE(c->http_only);
  EXPECT_EQ(c->path, "/api");
  EXPECT_TRUE(c->secure);
  EXPECT_EQ(c->expires, 1800000000);
  EXPECT_EQ(c->name, "sid");
  EXPECT_EQ(c->value, "abc");

  auto empty = parse_netscape_line("127.0.0.1\tFALSE\t/\tFALSE\t0\tflag\t");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->http_only);
  EXPECT_EQ(empty->value, "");
  // Fewer than seven fields, or a non-numeric expiry, refuse the line; an empty value does not.
  EXPECT_FALSE(parse_netscape_line("too\tfew\tfields"));
  EXPECT_FALSE(parse_netscape_line("h\tFALSE\t/\tFALSE\tsoon\tn\tv"));
}

TEST(CookieJar, HeaderForAUrl) {
  const std::vector<StoredCookie> jar = {
      cookie("example.com", true, "/", "root"),
      cookie("example.com", false, "/", "exact"),
      cookie("api.example.com", false, "/api", "api"),
      cookie("api.example.com", false, "/api/v2/peatio", "deep"),
      cookie("example.com", true, "/", "secure", true),
      cookie("example.com", true, "/", "expired", false, kNow - 1),
      cookie("example.com", true, "/", "alive", false, kNow + 60),
      cookie("other.com", true, "/", "foreign"),
      cookie("127.0.0.1", false, "/", "loop", true),
  };
  // Plain http gets no secure cookies. /apix is not under /api because the prefix must end on a
  // segment boundary. Host matching ignores case. badexample.com is not a subdomain of
  // example.com. No matching cookie gives nullopt, not an empty header.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://example.com/", "root=v; exact=v; secure=v; alive=v"},
      {"http://example.com/", "root=v; exact=v; alive=v"},
      {"https://api.example.com/api/v2/peatio/x", "deep=v; api=v; root=v; secure=v; alive=v"},
      {"https://api.example.com/apix", "root=v; secure=v; alive=v"},
      {"https://api.example.com/api", "api=v; root=v; secure=v; alive=v"},
      {"https://EXAMPLE.com", "root=v; exact=v; secure=v; alive=v"},
      {"https://badexample.com/", std::nullopt},
      {"http://127.0.0.1:8080/", "loop=v"},  // loopback counts as secure, as curl has it
      {"http://127.0.0.2/", std::nullopt},
  };
  for (const auto& [url, header] : cases) {
    SCOPED_TRACE(url);
    auto u = boost::urls::parse_uri(url);
    ASSERT_TRUE(u);
    EXPECT_EQ(cookie_header_from(jar, *u, kNow), header);
  }
}

}  // namespace
}  // namespace vyx
