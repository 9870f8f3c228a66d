#include "desktop/export/redaction.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace vyx {

namespace {

// Unicode \b, \s and case folding; a stray invalid byte must not make the whole substitution
// fail, which would leave the secrets in place.
constexpr std::uint32_t kOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;

std::string error_text(int code) {
  PCRE2_UCHAR buf[256];
  const int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

RedactionRule make_rule(std::string pattern, std::string replacement) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       kOptions, &code, &offset, nullptr);
  if (compiled == nullptr) {
    throw std::logic_error("redaction rule: " + error_text(code) + " at offset " +
                           std::to_string(offset));
  }
  (void)pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
  std::shared_ptr<const pcre2_real_code_8> owned(
      compiled, [](const pcre2_code* c) { pcre2_code_free(const_cast<pcre2_code*>(c)); });
  return RedactionRule{std::move(pattern), std::move(replacement), std::move(owned)};
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const noexcept { pcre2_match_data_free(md); }
};

// Room for the whole match and both groups of any rule.
pcre2_match_data* thread_match_data() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
      pcre2_match_data_create(3, nullptr));
  return md.get();
}

}  // namespace

const std::vector<RedactionRule>& redaction_rules() {
  static const std::vector<RedactionRule> rules = [] {
    std::vector<RedactionRule> r;
    r.push_back(make_rule(
        R"re((?i)\b(_barong_session|csrf[_-]?token|x-csrf-token|device_token|password|otp_code|otp|pin|token|secret|cookie|authorization)(\s*[=:]\s*)"?[^\s,;"']+)re",
        "$1$2[redacted]"));
    r.push_back(make_rule(R"(([A-Za-z0-9._%+-])[A-Za-z0-9._%+-]*@([A-Za-z0-9.-]+\.[A-Za-z]{2,}))",
                          "$1***@$2"));
    r.push_back(make_rule(R"(\b([A-Za-z0-9]{6})[A-Za-z0-9]{16,}([A-Za-z0-9]{4})\b)", "$1\u2026$2"));
    return r;
  }();
  return rules;
}

std::string apply_rule(const RedactionRule& rule, std::string_view text) {
  static constexpr char kEmpty[] = "";
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : kEmpty);
  const auto* replacement = reinterpret_cast<PCRE2_SPTR>(rule.replacement.data());
  constexpr std::uint32_t kSubstitute = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  // A first guess with room to grow; on overflow PCRE2 tells the size it needs.
  std::string out(text.size() + text.size() / 8 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(
        rule.code.get(), subject, text.size(), 0, kSubstitute, thread_match_data(), nullptr,
        replacement, rule.replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) throw std::runtime_error("redaction: " + error_text(rc));
    out.assign(length, '\0');
  }
  throw std::runtime_error("redaction: output does not fit");
}

std::string redact(std::string_view text) {
  std::string out(text);
  for (const auto& rule : redaction_rules()) out = apply_rule(rule, out);
  return out;
}

}  // namespace vyx
