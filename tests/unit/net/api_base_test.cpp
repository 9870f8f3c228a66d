/*
 * Checks parse_api_base and derive_origin. A base URL is kept exactly as written. Its origin is
 * the lower-cased scheme and host, plus the port only when it differs from the scheme's known
 * default; schemes without a host get localhost.
 */
#include <gtest/gtest.h>

#include "net/api_base.h"

namespace vyx {
namespace {

TEST(ApiBase, OriginOfTheBase) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com/api/v2", "https://api.example.com"},
      {"https://api.example.com:443/api/v2", "https://api.example.com"},
      {"https://api.example.com:8443/api/v2", "https://api.example.com:8443"},
      {"http://127.0.0.1:8080/api/v2", "http://127.0.0.1:8080"},
      {"http://h:80/x", "http://h"},
      {"http://h:0080/x", "http://h"},
      {"https://h:80", "https://h:80"},
      {"wss://h:443/", "wss://h"},
      {"HTTPS://API.Example.COM/api", "https://api.example.com"},
      {"http://[::1]:9000/api", "http://[::1]:9000"},
      {"http://h:/api", "http://h"},
      {"file:///tmp/x", "file://localhost"},
      {"mailto:a@b.example", "mailto://localhost"},
      {"custom://h:80/", "custom://h:80"},
  };
  // Ports 80 for http, 443 for https and wss, an empty port and a zero-padded 0080 are all
  // dropped. For an unknown scheme, or for https on port 80, the port is kept.
  for (const auto& [base, origin] : cases) {
    SCOPED_TRACE(base);
    auto parsed = parse_api_base(base);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->buffer(), base);  // kept as written
    auto o = derive_origin(*parsed);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->buffer(), origin);
  }
}

// Every rejection carries the same message prefix. The failures are: empty input, no scheme, a
// port above 65535, a space in the host, and a broken percent escape.
TEST(ApiBase, BasesThatDoNotParse) {
  for (const char* base : {"", "api.example.com/api/v2", "/api/v2", "http://h:99999/api",
                           "http://h:65536/", "https://exa mple.com/", "http://h/%zz"}) {
    SCOPED_TRACE(base);
    auto parsed = parse_api_base(base);
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().starts_with("base api url: ")) << parsed.error();
  }
}

}  // namespace
}  // namespace vyx
