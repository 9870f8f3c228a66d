#include "base/pcre2_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace vyx {

namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const noexcept { pcre2_match_data_free(md); }
};

// Room for the whole match and the groups a replacement names; a match with more groups than
// fit still counts as a match. One block per thread keeps concurrent matches apart without
// allocating per call.
constexpr std::uint32_t kMatchPairs = 10;

pcre2_match_data* thread_match_data() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
      pcre2_match_data_create(kMatchPairs, nullptr));
  return md.get();
}

const char* subject_bytes(std::string_view subject) {
  static constexpr char kEmpty[] = "";
  return subject.data() != nullptr ? subject.data() : kEmpty;
}

std::string error_text(int code) {
  PCRE2_UCHAR buf[256];
  const int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, std::uint32_t options) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       options, &code, &offset, nullptr);
  if (compiled == nullptr) {
    return Err(error_text(code) + " at offset " + std::to_string(offset));
  }
  // Without a working JIT the interpreter matches the same way.
  (void)pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
  std::shared_ptr<const pcre2_real_code_8> owned(
      compiled, [](const pcre2_code* c) { pcre2_code_free(const_cast<pcre2_code*>(c)); });
  return Regex(std::move(owned), std::string(pattern));
}

bool Regex::matches(std::string_view subject) const {
  pcre2_match_data* md = thread_match_data();
  if (md == nullptr || !code_) return false;
  const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject_bytes(subject)),
                             subject.size(), 0, 0, md, nullptr);
  return rc >= 0;
}

Result<std::string> Regex::replace_all(std::string_view subject,
                                       std::string_view replacement) const {
  uint32_t groups = 0;
  if (!code_ || pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &groups) != 0) {
    return Err(std::string("no pattern"));
  }
  // Patterns with more groups than the thread's block holds get a block of their own.
  pcre2_match_data* md = groups < kMatchPairs ? thread_match_data() : nullptr;
  constexpr std::uint32_t kSubstitute = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  // A first guess with room to grow; on overflow PCRE2 tells the size it needs.
  std::string out(subject.size() + subject.size() / 8 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(
        code_.get(), reinterpret_cast<PCRE2_SPTR>(subject_bytes(subject)), subject.size(), 0,
        kSubstitute, md, nullptr, reinterpret_cast<PCRE2_SPTR>(subject_bytes(replacement)),
        replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return Err(error_text(rc));
    out.assign(length, '\0');
  }
  return Err(std::string("output does not fit"));
}

}  // namespace vyx
