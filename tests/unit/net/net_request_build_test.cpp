/*
 * Checks the pure helpers that turn a call into an HTTP request. They upper-case the method in
 * ASCII, apply the path rules checked before the allowlist, and check header values. They also
 * form-urlencode query values, build the URL in parsed and text form, and shape a reply as JSON.
 */
#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "net/executor.h"
#include "net/request_build.h"

namespace vyx {
namespace {

// Only a–z change. Multibyte UTF-8 passes untouched, so a non-ASCII method can never become an
// allowlisted one.
TEST(RequestBuild, UpperCasesAsciiLettersOnly) {
  EXPECT_EQ(upper_ascii("gEt"), "GET");
  EXPECT_EQ(upper_ascii(" patch-1"), " PATCH-1");
  EXPECT_EQ(upper_ascii("\xc4\x9f"
                        "et"),
            "\xc4\x9f"
            "ET");  // ğ stays
}

// A path must start with /, hold no ".." anywhere (even inside one segment), and hold no ? or #.
TEST(RequestBuild, PathRules) {
  const std::pair<const char*, bool> cases[] = {
      {"/peatio/account/balances", true},
      {"/", true},
      {"", false},
      {"peatio", false},
      {"/a/../b", false},
      {"/a..b", false},
      {"/a?b", false},
      {"/a#b", false},
      {"/a/./b", true},  // single dots are the allowlist's business
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(path_rules_allow(path), ok) << path;
}

// Printable ASCII, space and tab pass. Line breaks, NUL, other control bytes, DEL and any byte
// above 0x7F are refused, even inside valid UTF-8.
TEST(RequestBuild, HeaderValues) {
  EXPECT_TRUE(is_header_value(""));
  EXPECT_TRUE(is_header_value("a b\t~!"));
  const std::string bad_values[] = {"a\nb", "a\rb", std::string(1, '\0'),
                                    "\x1f", "\x7f", "\xc3\xa9"};
  for (const std::string& bad : bad_values) {
    EXPECT_FALSE(is_header_value(bad)) << ::testing::PrintToString(bad);
  }
}

// Space becomes +. Only alphanumerics and * - . _ stay literal; every other byte, ~ included, is
// percent-encoded with upper-case hex.
TEST(RequestBuild, FormUrlencodedSerializer) {
  const std::pair<std::string, const char*> cases[] = {
      {"x y", "x+y"},
      {"azAZ09*-._", "azAZ09*-._"},
      {"~!'()", "%7E%21%27%28%29"},
      {"a+b&c=d/e?f#g%", "a%2Bb%26c%3Dd%2Fe%3Ff%23g%25"},
      {"\xc3\xbc", "%C3%BC"},
      {std::string("\0\n", 2), "%00%0A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(form_urlencode(in), out);
}

// Both builders trim trailing slashes off the base path before appending the path, and
// percent-encode bytes a path cannot hold. The query is appended in key order with null values
// left out. An empty or all-null object still adds a bare "?".
TEST(RequestBuild, UrlFromBasePathAndQuery) {
  struct Case {
    const char* base;
    std::string path;
    std::optional<json> query;
    const char* url;
  };
  const Case cases[] = {
      {"http://h/api/v2", "/x", std::nullopt, "http://h/api/v2/x"},
      {"http://h/api/v2///", "/x", std::nullopt, "http://h/api/v2/x"},
      {"http://h:8080", "/x/y", std::nullopt, "http://h:8080/x/y"},
      {"http://h/api", "/b/\u0661", std::nullopt, "http://h/api/b/%D9%A1"},
      {"http://h/api", "/a b\"<>`{}", std::nullopt, "http://h/api/a%20b%22%3C%3E%60%7B%7D"},
      {"http://h/api", "/x", json::object(), "http://h/api/x?"},
      {"http://h/api", "/x", json{{"n", nullptr}}, "http://h/api/x?"},
      {"http://h/api", "/x", json{{"b", 2}, {"a", "x y"}}, "http://h/api/x?a=x+y&b=2"},
      {"http://h/api", "/x", json{{"f", 1.5}, {"s", "\u00fc"}}, "http://h/api/x?f=1.5&s=%C3%BC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + c.path);
    auto base = boost::urls::parse_uri(c.base);
    ASSERT_TRUE(base);
    auto url = build_request_url(*base, c.path, c.query);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->buffer(), c.url);
    auto text = build_request_url_text(*base, c.path, c.query);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.url);
  }
  // Bytes a URL path cannot hold unencoded, and broken escapes, fail either way.
  auto base = boost::urls::parse_uri("http://h/api");
  ASSERT_TRUE(base);
  // A broken escape, a backslash, | and ^ are refused rather than encoded, unlike the space,
  // quotes and braces above.
  for (const char* path : {"/a%zz", "/a\\b", "/a|b", "/a^b"}) {
    EXPECT_FALSE(build_request_url(*base, path, std::nullopt)) << path;
    EXPECT_FALSE(build_request_url_text(*base, path, std::nullopt)) << path;
    EXPECT_FALSE(build_request_url_text(*base, path, json::object())) << path;
  }
  // The text form answers exactly what the parsed form does, also where a "//" after a base of
  // only a scheme starts an authority.
  for (const char* b : {"http://h/api", "http:", "http://h?q", "urn:x"}) {
    auto other = boost::urls::parse_uri(b);
    ASSERT_TRUE(other) << b;
    for (const char* path :
         {"/a:b", "/a//b", "//h:x", "//a@b@c", "/%41", "/a%2", "/~!$&'()*+,;=@"}) {
      auto url = build_request_url(*other, path, std::nullopt);
      auto text = build_request_url_text(*other, path, std::nullopt);
      ASSERT_EQ(bool(url), bool(text)) << b << " " << path;
      if (url) {
        EXPECT_EQ(url->buffer(), *text) << b << " " << path;
      }
    }
  }
}

// Keys come out as status, data, headers, with the keys inside data and headers sorted. A null
// body serialises as JSON null.
TEST(ApiReplyJson, FieldsInDeclaredOrder) {
  ApiReply reply{201, json{{"b", 1}, {"a", nullptr}}, {{"x-b", "2"}, {"content-type", "t"}}};
  EXPECT_EQ(api_reply_json(reply),
            R"({"status":201,"data":{"a":null,"b":1},"headers":{"content-type":"t","x-b":"2"}})");
  EXPECT_EQ(api_reply_json(ApiReply{204, nullptr, {}}),
            R"({"status":204,"data":null,"headers":{}})");
}

}  // namespace
}  // namespace vyx
