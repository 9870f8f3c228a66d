// A compiled PCRE2 pattern that any number of threads may match at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

struct pcre2_real_code_8;

namespace vyx {

class Regex {
 public:
  // PCRE2 option bits (PCRE2_UTF, ...). The pattern is JIT-compiled where the JIT works.
  // The error is PCRE2's message with the offset of the fault in the pattern.
  static Result<Regex> compile(std::string_view pattern, std::uint32_t options);

  // True when the pattern matches somewhere in the subject. A subject that PCRE2 refuses
  // (invalid UTF-8 under PCRE2_UTF) does not match.
  bool matches(std::string_view subject) const;

  // Every match replaced, left to right; "$1", "$2" in the replacement stand for the groups.
  // The error is PCRE2's message.
  Result<std::string> replace_all(std::string_view subject, std::string_view replacement) const;

  const std::string& pattern() const { return pattern_; }

 private:
  Regex(std::shared_ptr<const pcre2_real_code_8> code, std::string pattern)
      : code_(std::move(code)), pattern_(std::move(pattern)) {}
  std::shared_ptr<const pcre2_real_code_8> code_;
  std::string pattern_;
};

}  // namespace vyx
