/*
 * Holds the table of HTTP methods and path patterns the API accepts, compiles it into rules, and
 * checks a request against those rules. compile_allow_rules turns each row into a Regex with fixed
 * PCRE2 options, drops empty method names, and stores the literal start of the pattern. admits
 * scans the rules in order and accepts on the first rule whose prefix, method and full pattern all
 * fit. The prefix is only a quick check: literal_prefix keeps it from being longer than what every
 * match begins with, by giving up on unanchored or top-level alternation patterns and by trimming
 * a character that a quantifier applies to.
 */
#include "net/allowlist.h"

// This must be defined before pcre2.h is included; it selects the 8-bit code unit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

namespace vyx {

// clang-format off
const std::array<AllowRow, kAllowlistRows> API_ALLOWLIST = {{
    {{"POST", "DELETE"}, R"(^/barong/identity/sessions$)"},
    {{"POST"}, R"(^/barong/identity/sessions/device$)"},
    {{"POST"}, R"(^/barong/identity/users$)"},
    {{"POST"}, R"(^/barong/identity/users/email/(generate_code|confirm_code)$)"},
    {{"GET"}, R"(^/barong/identity/ping$)"},
    {{"GET", "DELETE"}, R"(^/barong/resource/users/me$)"},
    {{"PUT"}, R"(^/barong/resource/users/password$)"},
    {{"GET", "PUT"}, R"(^/barong/resource/users/security$)"},
    {{"GET"}, R"(^/barong/resource/users/activity/[a-z_]+$)"},
    {{"GET", "POST"}, R"(^/barong/resource/devices$)"},
    {{"GET"}, R"(^/barong/resource/devices/sessions$)"},
    {{"DELETE"}, R"(^/barong/resource/devices/sessions/[A-Za-z0-9_\-]+$)"},
    {{"POST"}, R"(^/barong/resource/devices/revoke_others$)"},
    {{"DELETE"}, R"(^/barong/resource/devices/[A-Za-z0-9_\-]+$)"},
    {{"PUT"}, R"(^/barong/resource/devices/[A-Za-z0-9_\-]+/pin$)"},
    {{"POST"}, R"(^/barong/resource/otp/(generate_qrcode|enable|disable|verify)$)"},
    {{"GET"}, R"(^/peatio/public/(currencies|withdraw_limits)$)"},
    {{"GET"}, R"(^/peatio/account/balances$)"},
    {{"GET"}, R"(^/peatio/account/deposit_address/[a-z0-9.]+$)"},
    {{"GET"}, R"(^/peatio/account/transactions$)"},
    {{"GET"}, R"(^/peatio/account/withdraws/sums$)"},
    {{"POST"}, R"(^/peatio/account/withdraws$)"},
    {{"GET", "POST"}, R"(^/peatio/account/beneficiaries$)"},
    {{"PATCH"}, R"(^/peatio/account/beneficiaries/\d+/(activate|resend_pin)$)"},
    {{"DELETE"}, R"(^/peatio/account/beneficiaries/\d+$)"},
    {{"GET"}, R"(^/convert/(pairs|rates|history)$)"},
    {{"POST"}, R"(^/convert/(quote|accept)$)"},
    {{"GET"}, R"(^/convert/public/(fx|klines|ticker24h)$)"},
    {{"GET"}, R"(^/applogic/public/features$)"},
    {{"GET"}, R"(^/applogic/public/earn/products$)"},
    {{"GET"}, R"(^/applogic/earn/(positions|history)$)"},
    {{"POST"}, R"(^/applogic/earn/(subscriptions|redemptions)$)"},
    {{"PUT"}, R"(^/applogic/earn/positions/\d+$)"},
    {{"GET"}, R"(^/sonic/public/config$)"},
}};
// clang-format on

namespace {

// Unicode \d, case-sensitive, and "$" only at the very end (not before a final line feed).
constexpr std::uint32_t kPatternOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;

// Any of these characters ends the literal run at the start of a pattern.
bool is_special(char c) {
  return std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos;
}

// True when "|" appears outside every group and bracket class.
bool has_top_level_alternative(std::string_view pattern) {
  // depth counts open groups, and in_class marks the inside of [...]. A backslash skips the next
  // character, so an escaped "|" or "(" is not counted.
  int depth = 0;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (in_class) {
      if (c == ']') in_class = false;
    } else if (c == '[') {
      in_class = true;
      // A "]" right after "[" or "[^" is a member, not the end.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') ++i;
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth <= 0) {
      // A "|" outside every group splits the whole pattern. In "^/a|/b", "/b" may match anywhere,
      // so no prefix holds for every match.
      return true;
    }
  }
  return false;
}

}  // namespace

std::string literal_prefix(std::string_view pattern) {
  // Without a leading "^", a match can start anywhere. The empty prefix is answered, and every
  // path starts with it.
  if (!pattern.starts_with('^') || has_top_level_alternative(pattern)) return {};
  std::size_t end = 1;
  while (end < pattern.size() && !is_special(pattern[end])) ++end;
  // In "^/peatio/account/withdraws$" the run stops at "$", giving "/peatio/account/withdraws". In
  // ".../email/(generate_code|confirm_code)$" it stops at "(".
  std::string prefix(pattern.substr(1, end - 1));
  // When the run ends at a quantifier, its last character belongs to that quantifier and may be
  // absent. "^/ab?c" gives "/a", not "/ab".
  if (end < pattern.size() &&
      std::string_view("?*+{").find(pattern[end]) != std::string_view::npos && !prefix.empty()) {
    prefix.pop_back();
  }
  return prefix;
}

Result<std::vector<AllowRule>> compile_allow_rules(std::span<const AllowRow> rows) {
  std::vector<AllowRule> rules;
  rules.reserve(rows.size());
  for (const AllowRow& row : rows) {
    // One pattern that fails to compile fails the whole table. The message names that pattern.
    auto pattern = Regex::compile(row.pattern, kPatternOptions);
    if (!pattern) {
      return Err("allowlist regex: " + pattern.error() + " in " + std::string(row.pattern));
    }
    std::vector<std::string> methods;
    for (std::string_view m : row.methods) {
      // Empty method entries are skipped, so no empty method string can ever match.
      if (!m.empty()) methods.emplace_back(m);
    }
    rules.push_back(
        AllowRule{std::move(methods), std::move(pattern).value(), literal_prefix(row.pattern)});
  }
  return rules;
}

// Method names are compared exactly, so "get" does not match "GET". An empty rule list admits
// nothing.
bool admits(std::span<const AllowRule> rules, std::string_view method, std::string_view path) {
  for (const AllowRule& rule : rules) {
    // The regular expression only runs where the literal start of its pattern fits.
    if (!path.starts_with(rule.prefix)) continue;
    const bool method_fits =
        std::find(rule.methods.begin(), rule.methods.end(), method) != rule.methods.end();
    // The regular expression runs only once the method fits. A path that fits a pattern under a
    // different method moves on to later rules.
    if (method_fits && rule.pattern.matches(path)) return true;
  }
  return false;
}

}  // namespace vyx
