// The fixed list of REST requests the native side may send, and the test against it.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/pcre2_regex.h"
#include "base/result.h"

namespace vyx {

// One source row: up to two methods (unused slots empty) and an anchored path pattern.
struct AllowRow {
  std::array<std::string_view, 2> methods;
  std::string_view pattern;
};

inline constexpr std::size_t kAllowlistRows = 34;
extern const std::array<AllowRow, kAllowlistRows> API_ALLOWLIST;

// One compiled row.
struct AllowRule {
  std::vector<std::string> methods;  // upper case
  Regex pattern;
  std::string prefix;  // literal_prefix of the pattern: a path that lacks it cannot match
};

// The text that every subject the anchored pattern matches begins with: the literal characters
// after the leading "^" up to the first special one (less a character a quantifier follows).
// Empty when the pattern is not anchored that way or has a top-level alternative.
std::string literal_prefix(std::string_view pattern);

// Compiles the rows in order. A pattern that does not compile gives "allowlist regex: ...",
// which start-up treats as fatal.
Result<std::vector<AllowRule>> compile_allow_rules(std::span<const AllowRow> rows);
inline Result<std::vector<AllowRule>> compile_allowlist() {
  return compile_allow_rules(API_ALLOWLIST);
}

// True when some rule lists the method (byte for byte) and its pattern matches the path as it
// is: no decoding, no normalisation, no case folding.
bool admits(std::span<const AllowRule> rules, std::string_view method, std::string_view path);

}  // namespace vyx
