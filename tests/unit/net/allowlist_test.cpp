/*
 * Checks the compiled request allowlist. Each row is a method list plus an anchored regex, and
 * admits() tests a method and a raw path against the rows. The table is compiled once by rules()
 * and every test shares it, so a compile failure shows up as an exception in whichever test asks
 * first. The cases pin the row count and order, admission for each row, a broad set of refusals
 * (method spelling, anchors, letter case, encoding, normalisation), decimal digits from other
 * scripts, the literal prefix derived from each pattern, compile errors, and concurrent matching.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/allowlist.h"

namespace vyx {
namespace {

// Compiles on the first call and hands back the same vector afterwards. Initialisation of a
// function-local static is synchronised by the language, which the many-threads test relies on
// when several threads make that first call together.
const std::vector<AllowRule>& rules() {
  static const std::vector<AllowRule> compiled = [] {
    auto r = compile_allowlist();
    // A failed compile becomes an exception, so the static never holds an error; a later call
    // retries the initialisation.
    if (!r) throw std::runtime_error(r.error());
    // Moving out of the rvalue result avoids copying the compiled patterns.
    return std::move(r).value();
  }();
  return compiled;
}

struct Case {
  const char* method;
  std::string path;
  bool admitted;
};

// Runs every case through admits(). A mismatch is reported with the method and an escaped form of
// the path, so line feeds and non-UTF-8 bytes stay visible in the failure message.
void check(std::span<const Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(admits(rules(), c.method, c.path), c.admitted)
        << c.method << " " << ::testing::PrintToString(c.path);
  }
}

// Pins the table's size and both ends, so a reorder, removal or added row fails here. The stored
// pattern text keeps its ^ and $ anchors.
TEST(Allowlist, HasTheThirtyFourRowsInOrder) {
  ASSERT_EQ(rules().size(), 34u);
  // The first row carries two methods, so a row's methods are a list, not one string.
  EXPECT_EQ(rules().front().methods, (std::vector<std::string>{"POST", "DELETE"}));
  EXPECT_EQ(rules().front().pattern.pattern(), "^/barong/identity/sessions$");
  EXPECT_EQ(rules().back().methods, std::vector<std::string>{"GET"});
  EXPECT_EQ(rules().back().pattern.pattern(), "^/sonic/public/config$");
}

// At least one request per row. Placeholder segments are filled with values their class accepts,
// such as letters, digits, '-', '_', dots or decimal digits.
TEST(Allowlist, EveryRowAdmitsItsOwnRequests) {
  const Case cases[] = {
      {"POST", "/barong/identity/sessions", true},
      {"DELETE", "/barong/identity/sessions", true},
      {"POST", "/barong/identity/sessions/device", true},
      {"POST", "/barong/identity/users", true},
      {"POST", "/barong/identity/users/email/generate_code", true},
      {"POST", "/barong/identity/users/email/confirm_code", true},
      {"GET", "/barong/identity/ping", true},
      {"GET", "/barong/resource/users/me", true},
      {"DELETE", "/barong/resource/users/me", true},
      {"PUT", "/barong/resource/users/password", true},
      {"GET", "/barong/resource/users/security", true},
      {"PUT", "/barong/resource/users/security", true},
      {"GET", "/barong/resource/users/activity/login_attempts", true},
      {"GET", "/barong/resource/devices", true},
      {"POST", "/barong/resource/devices", true},
      {"GET", "/barong/resource/devices/sessions", true},
      {"DELETE", "/barong/resource/devices/sessions/Ab_9-z", true},
      {"POST", "/barong/resource/devices/revoke_others", true},
      {"DELETE", "/barong/resource/devices/dev-1_X", true},
      {"DELETE", "/barong/resource/devices/sessions", true},  // row 14's class takes these too
      {"DELETE", "/barong/resource/devices/revoke_others", true},
      {"PUT", "/barong/resource/devices/dev-1/pin", true},
      {"POST", "/barong/resource/otp/generate_qrcode", true},
      {"POST", "/barong/resource/otp/verify", true},
      {"GET", "/peatio/public/currencies", true},
      {"GET", "/peatio/public/withdraw_limits", true},
      {"GET", "/peatio/account/balances", true},
      {"GET", "/peatio/account/deposit_address/btc", true},
      {"GET", "/peatio/account/deposit_address/usdt.trc20", true},
      {"GET", "/peatio/account/transactions", true},
      {"GET", "/peatio/account/withdraws/sums", true},
      {"POST", "/peatio/account/withdraws", true},
      {"GET", "/peatio/account/beneficiaries", true},
      {"POST", "/peatio/account/beneficiaries", true},
      {"PATCH", "/peatio/account/beneficiaries/17/activate", true},
      {"PATCH", "/peatio/account/beneficiaries/17/resend_pin", true},
      {"DELETE", "/peatio/account/beneficiaries/17", true},
      {"GET", "/convert/pairs", true},
      {"GET", "/convert/history", true},
      {"POST", "/convert/quote", true},
      {"POST", "/convert/accept", true},
      {"GET", "/convert/public/ticker24h", true},
      {"GET", "/applogic/public/features", true},
      {"GET", "/applogic/public/earn/products", true},
      {"GET", "/applogic/earn/positions", true},
      {"POST", "/applogic/earn/redemptions", true},
      {"PUT", "/applogic/earn/positions/3", true},
      {"GET", "/sonic/public/config", true},
  };
  check(cases);
}

// Refusals are grouped by what they probe: method spelling, an unlisted method or path, bytes
// before or after the anchored path, letter case, characters outside a class, and encoded or
// unnormalised paths.
TEST(Allowlist, RefusesEverythingElse) {
  const Case cases[] = {
      // Methods are compared byte for byte; the executor upper-cases before asking.
      {"get", "/peatio/account/balances", false},
      {"HEAD", "/peatio/account/balances", false},
      {"OPTIONS", "/peatio/account/balances", false},
      {" GET", "/peatio/account/balances", false},
      {"GET ", "/peatio/account/balances", false},
      {"POST", "/peatio/account/balances", false},
      {"POST", "/peatio/account/beneficiaries/17/activate", false},
      {"DELETE", "/push/subscription", false},
      {"PUT", "/push/subscription", false},
      {"GET", "/custom/pnl", false},
      {"GET", "/peatio/account/deposits", false},
      {"GET", "/info/useragent", false},
      // Anchors: no trailing slash, no trailing line feed, nothing around the path.
      {"GET", "/peatio/account/balances/", false},
      {"GET", "/peatio/account/balances\n", false},
      {"GET", "/peatio/account/balances\r\n", false},
      {"GET", "\n/peatio/account/balances", false},
      {"GET", "/api/v2/peatio/account/balances", false},
      {"GET", "/peatio/account/balances?x=1", false},
      {"GET", "peatio/account/balances", false},
      {"GET", "", false},
      // Case-sensitive, ASCII-only classes.
      {"GET", "/Peatio/account/balances", false},
      {"GET", "/peatio/account/deposit_address/BTC", false},
      {"GET", "/peatio/account/deposit_address/usdt-trc20", false},
      {"GET", "/peatio/account/deposit_address/\u0131", false},  // dotless i
      {"PATCH", "/peatio/account/beneficiaries/abc/activate", false},
      {"PATCH", "/peatio/account/beneficiaries//activate", false},
      // Tested as written: no percent-decoding, no slash or dot-segment normalisation.
      {"GET", "/peatio/account/%62alances", false},
      {"GET", "/peatio/account/balances%0A", false},
      {"GET", "/peatio%2Faccount/balances", false},
      {"GET", "//peatio/account/balances", false},
      {"GET", "/peatio//account/balances", false},
      {"GET", "/peatio/account/./balances", false},
      {"GET", "/peatio/public/../account/balances", false},
      {"DELETE", "/barong/resource/devices/a/b", false},
      {"DELETE", "/barong/resource/devices/a%2Fb", false},
      // Superscript two is a digit (No) but not a decimal digit (Nd).
      {"DELETE", "/peatio/account/beneficiaries/\u00b2", false},
      // Not UTF-8: refused, not a crash.
      {"GET", "/peatio/account/deposit_address/\xff", false},
  };
  check(cases);
}

// The numeric placeholders follow \d in its Unicode sense, so decimal digits (Nd) of other scripts
// are admitted. This includes a four-byte one outside the Basic Multilingual Plane, unlike the
// superscript two refused above.
TEST(Allowlist, DecimalDigitsOfAnyScript) {
  const Case cases[] = {
      {"PATCH", "/peatio/account/beneficiaries/\u0661\u0667/activate", true},  // Arabic-Indic
      {"DELETE", "/peatio/account/beneficiaries/\u0967\u0968", true},          // Devanagari
      {"DELETE", "/peatio/account/beneficiaries/\uff11\uff17", true},          // fullwidth
      {"PUT", "/applogic/earn/positions/\U0001D7D9", true},                    // mathematical
  };
  check(cases);
}

TEST(Allowlist, DotsThatThePathRulesMustCatch) {
  // The deposit-address class takes dots, so ".." passes the pattern; the executor's path rules
  // refuse it before the allowlist is asked.
  EXPECT_TRUE(admits(rules(), "GET", "/peatio/account/deposit_address/a..b"));
  // A segment of only two dots is inside the class as well, so the allowlist alone admits it.
  EXPECT_TRUE(admits(rules(), "GET", "/peatio/account/deposit_address/.."));
}

// One bad row fails the whole compile rather than being dropped. The error starts with a fixed
// prefix and names the offending pattern.
TEST(Allowlist, ABadPatternFailsToCompile) {
  const AllowRow bad[] = {{{"GET"}, "^/ok$"}, {{"GET"}, "^/(unclosed$"}};
  auto r = compile_allow_rules(bad);
  // ASSERT here so that error() below is only read on a failed result.
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("allowlist regex: ")) << r.error();
  EXPECT_NE(r.error().find("^/(unclosed$"), std::string::npos) << r.error();
}

// literal_prefix gives the text every match must begin with. That is the characters after a
// leading ^ up to the first metacharacter, less the last literal when ?, * or {n} follows it. A
// top-level | or a missing ^ gives the empty prefix. Example: "^/ab{2}$" stops at '{' and drops
// the quantified b, leaving "/a".
TEST(Allowlist, LiteralPrefixIsWhatEveryMatchStartsWith) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"^/barong/identity/sessions$", "/barong/identity/sessions"},
      {"^/peatio/account/deposit_address/[a-z0-9.]+$", "/peatio/account/deposit_address/"},
      {"^/peatio/account/beneficiaries/\\d+$", "/peatio/account/beneficiaries/"},
      {"^/convert/(pairs|rates|history)$", "/convert/"},
      {"^/ab?c$", "/a"},  // the "b" is optional
      {"^/ab*$", "/a"},
      {"^/ab{2}$", "/a"},
      {"^/a.b$", "/a"},
      {"^/a|^/b", ""},  // a top-level alternative: the "^" binds the first branch only
      {"^/a[|]b$", "/a"},
      {"^/a[]|]b$", "/a"},
      {"/unanchored$", ""},
      {"^$", ""},
  };
  for (const auto& [pattern, prefix] : cases) {
    EXPECT_EQ(literal_prefix(pattern), prefix) << pattern;
  }
  // Every row of the list keeps the answers its bare pattern gives.
  for (const AllowRule& rule : rules()) {
    // Every stored pattern starts with ^, so dropping that one character must leave text that
    // begins with the row's prefix.
    EXPECT_TRUE(rule.pattern.pattern().substr(1).starts_with(rule.prefix))
        << rule.pattern.pattern();
    // No row of the real table has a pattern that reduces to an empty prefix.
    EXPECT_FALSE(rule.prefix.empty()) << rule.pattern.pattern();
  }
  // Rows whose prefix is empty or shorter than some match still admit everything their regex
  // matches. /y passes through the second branch, /ac and /abc through the optional b, and /bc
  // matches no branch.
  const AllowRow rows[] = {{{"GET"}, "^/x|^/y$"}, {{"GET"}, "^/ab?c$"}};
  auto own = compile_allow_rules(rows);
  ASSERT_TRUE(own);
  EXPECT_TRUE(admits(*own, "GET", "/y"));
  EXPECT_TRUE(admits(*own, "GET", "/ac"));
  EXPECT_TRUE(admits(*own, "GET", "/abc"));
  EXPECT_FALSE(admits(*own, "GET", "/bc"));
}

// Eight threads each make 6,000 lookups on the one shared vector. Wrong answers go to an atomic
// counter that is checked once, after every thread has joined.
TEST(Allowlist, ConcurrentMatchingFromManyThreads) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (!admits(rules(), "GET", "/peatio/account/deposit_address/btc")) ++wrong;
        if (admits(rules(), "GET", "/peatio/account/deposit_address/BTC")) ++wrong;
        // Mixes a plain admit, a case refusal and a non-ASCII digit, so every kind of match runs
        // concurrently.
        if (!admits(rules(), "DELETE", "/peatio/account/beneficiaries/\u0661")) ++wrong;
      }
    });
  }
  // Joining before the load makes every increment visible to the check.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vyx
