// Semantic versions (2.0.0) and their precedence, for deciding whether an update is newer.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyx::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::string build;                     // after "+"; ignored by precedence
};

// Strict form: no leading "v", no leading zeros in numbers, no empty identifiers.
std::optional<Version> parse_version(std::string_view text);

// Precedence order: numbers first, then a pre-release sorts before its release; identifiers
// compare numerically when both are numeric, numeric before alphanumeric, else by ASCII; a
// shorter list of equal identifiers sorts first. Build metadata is not compared.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

inline bool is_newer(const Version& candidate, const Version& running) {
  return compare_precedence(candidate, running) == std::strong_ordering::greater;
}

}  // namespace vyx::update
