// The redaction rules of exported logs.
#include "desktop/export/redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace vyx {
namespace {

struct Case {
  std::string text;
  std::string redacted;
};

const std::string kHex40 = "0123456789abcdef0123456789abcdef01234567";

TEST(Redaction, RulesInOrder) {
  const Case cases[] = {
      // 1: key, separator and closing quote stay; the value and an opening quote go.
      {"login password=hunter2; next", "login password=[redacted]; next"},
      {"DEVICE_TOKEN: abc123 rest", "DEVICE_TOKEN: [redacted] rest"},
      {"PassWord = x", "PassWord = [redacted]"},
      {R"(secret: "abc",)", R"(secret: [redacted]",)"},
      {R"(otp_code="123456")", R"(otp_code=[redacted]")"},
      {"otp:99 pin=1234 pinned=5", "otp:[redacted] pin=[redacted] pinned=5"},
      {"csrf_token=a csrftoken=b csrf-token=c x-csrf-token: d",
       "csrf_token=[redacted] csrftoken=[redacted] csrf-token=[redacted] x-csrf-token: [redacted]"},
      {"Cookie: _barong_session=abc123; theme=dark", "Cookie: [redacted]; theme=dark"},
      {"_barong_session=s1 'token=t1'", "_barong_session=[redacted] 'token=[redacted]'"},
      // No word boundary before the key: inside a word of any script.
      {"access_token=abc mytoken=abc жpassword=1", "access_token=abc mytoken=abc жpassword=1"},
      {"password=", "password="},  // no value
      // Only the word after the key goes; the token is rule 3's.
      {"authorization: Bearer abcdefghijklmnopqrstuvwxyz0123456789",
       "authorization: [redacted] abcdef…6789"},
      // 2: the first character and the domain of an address stay.
      {"from john.doe@mail.example.com.", "from j***@mail.example.com."},
      {"a@b.co x@y", "a***@b.co x@y"},
      // Rule 1 runs first: a secret that looks like an address is gone whole.
      {"password=john@example.com", "password=[redacted]"},
      // 3: runs of 26 or more ASCII letters and digits between word boundaries.
      {kHex40, "012345…4567"},
      {"id " + kHex40 + ".", "id 012345…4567."},
      {kHex40 + "_", kHex40 + "_"},
      {kHex40 + "ж", kHex40 + "ж"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdef…wxyz"},
      {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy"},  // 25
      // Invalid UTF-8 stops nothing and stays as it is.
      {"\xff password=abc \xfe\xfe token=x \xc3",
       "\xff password=[redacted] \xfe\xfe token=[redacted] \xc3"},
      {"\xff" + kHex40,
       "\xff"
       "012345…4567"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redact(c.text), c.redacted);
  }
}

TEST(Redaction, ThreeRulesBuiltOnce) {
  const auto& rules = redaction_rules();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(&rules, &redaction_rules());
  EXPECT_EQ(rules[0].replacement, "$1$2[redacted]");
  EXPECT_EQ(rules[1].replacement, "$1***@$2");
  EXPECT_EQ(rules[2].replacement, "$1\u2026$2");
}

}  // namespace
}  // namespace vyx
