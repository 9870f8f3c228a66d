/*
 * Compiles the three redaction patterns once into a shared static list and runs them over text in
 * turn, each replacement feeding the next rule.
 */
#include "desktop/export/redaction.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace vyx {

namespace {

// Unicode \b, \s and case folding; a stray invalid byte must not make the whole substitution
// fail, which would leave the secrets in place.
constexpr std::uint32_t kOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;

RedactionRule make_rule(std::string_view pattern, std::string replacement) {
  auto compiled = Regex::compile(pattern, kOptions);
  if (!compiled) throw std::logic_error("redaction rule: " + compiled.error());
  return RedactionRule{std::move(compiled).value(), std::move(replacement)};
}

}  // namespace

const std::vector<RedactionRule>& redaction_rules() {
  static const std::vector<RedactionRule> rules = [] {
    std::vector<RedactionRule> r;
    // Runs first, so "token=abcd…" becomes "token=[redacted]" before the long-token rule could
    // leave part of the value visible.
    r.push_back(make_rule(
        R"re((?i)\b(_barong_session|csrf[_-]?token|x-csrf-token|device_token|password|otp_code|otp|pin|token|secret|cookie|authorization)(\s*[=:]\s*)"?[^\s,;"']+)re",
        "$1$2[redacted]"));
    r.push_back(make_rule(R"(([A-Za-z0-9._%+-])[A-Za-z0-9._%+-]*@([A-Za-z0-9.-]+\.[A-Za-z]{2,}))",
                          "$1***@$2"));
    // Needs at least 26 letters or digits between word boundaries; a 30-character token keeps its
    // first 6 and last 4 characters around an ellipsis.
    r.push_back(make_rule(R"(\b([A-Za-z0-9]{6})[A-Za-z0-9]{16,}([A-Za-z0-9]{4})\b)", "$1\u2026$2"));
    return r;
  }();
  return rules;
}

std::string apply_rule(const RedactionRule& rule, std::string_view text) {
  auto replaced = rule.pattern.replace_all(text, rule.replacement);
  // A failed substitution throws instead of returning unredacted text; in a log export the
  // exception reaches run_save_task's catch.
  if (!replaced) throw std::runtime_error("redaction: " + replaced.error());
  return std::move(replaced).value();
}

std::string redact(std::string_view text) {
  std::string out(text);
  for (const auto& rule : redaction_rules()) out = apply_rule(rule, out);
  return out;
}

}  // namespace vyx
