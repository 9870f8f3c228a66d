#include "base/pcre2_regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace vyx {

namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const noexcept { pcre2_match_data_free(md); }
};

// One pair of offsets is enough to tell a match: a match that does not fit answers 0, not an
// error. One block per thread keeps concurrent matches apart without allocating per call.
pcre2_match_data* thread_match_data() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
      pcre2_match_data_create(1, nullptr));
  return md.get();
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
  static constexpr char kEmpty[] = "";
  const char* data = subject.data() != nullptr ? subject.data() : kEmpty;
  const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(data), subject.size(), 0, 0,
                             md, nullptr);
  return rc >= 0;
}

}  // namespace vyx
