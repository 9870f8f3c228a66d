// The release date of an update: read from RFC 3339 text, written in the answer's text form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyx::update {

// A local date and time with the UTC offset it was given in.
struct ReleaseDate {
  std::int32_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanosecond = 0;  // 0..999999999
  // The offset from UTC; all three parts carry the same sign.
  int offset_hours = 0;
  int offset_minutes = 0;
  int offset_seconds = 0;

  bool operator==(const ReleaseDate&) const = default;
};

// "2025-03-01T00:00:00Z", "2025-03-01t12:30:05.25+02:00", ... The separator is "T" or "t",
// the zone "Z", "z" or an offset; digits past the ninth of a fraction are dropped. A leap
// second (:60) is refused.
std::optional<ReleaseDate> parse_rfc3339(std::string_view text);

// "2025-03-01 0:00:00.0 +00:00:00": year (at least four digits, "-" when negative), month,
// day, the hour without a leading zero, minute, second, the fraction as nine digits less its
// trailing zeros (at least one kept), then the offset's sign and its three parts.
std::string release_date_text(const ReleaseDate& date);

}  // namespace vyx::update
