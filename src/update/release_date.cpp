/*
 * Reads RFC 3339 date-times into ReleaseDate by fixed character positions and writes them back in
 * a display form. parse_rfc3339 reads the six fixed fields with digits, checks separators with at,
 * checks ranges with days_in_month and leap, then reads an optional fraction and a required zone,
 * and demands that the text end there. release_date_text formats a ReleaseDate without using the
 * parser.
 */
#include "update/release_date.h"

#include <cstdio>
#include <cstdlib>

namespace vyx::update {

namespace {

// Gregorian rule: 1900 is not a leap year, 2000 and 2024 are.
bool leap(std::int32_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(std::int32_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; the caller checks the month before it gets here.
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` digits at `pos`.
std::optional<unsigned> digits(std::string_view s, std::size_t pos, std::size_t count) {
  // Refuses counts that run past the end, so a short text fails without reading out of bounds.
  if (pos + count > s.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return v;
}

bool at(std::string_view s, std::size_t pos, char c) {
  return pos < s.size() && s[pos] == c;
}

}  // namespace

std::optional<ReleaseDate> parse_rfc3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS
  auto year = digits(s, 0, 4);
  auto month = digits(s, 5, 2);
  auto day = digits(s, 8, 2);
  auto hour = digits(s, 11, 2);
  auto minute = digits(s, 14, 2);
  auto second = digits(s, 17, 2);
  // The year has exactly four digits, so it lies in 0..9999 and is never negative here.
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (!at(s, 4, '-') || !at(s, 7, '-') || !(at(s, 10, 'T') || at(s, 10, 't')) || !at(s, 13, ':') ||
      !at(s, 16, ':')) {
    return std::nullopt;
  }
  ReleaseDate d;
  d.year = static_cast<std::int32_t>(*year);
  d.month = *month;
  d.day = *day;
  d.hour = *hour;
  d.minute = *minute;
  d.second = *second;
  // 2025-02-29 fails (28 days) while 2024-02-29 passes; second 60 fails.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month) ||
      d.hour > 23 || d.minute > 59 || d.second > 59) {
    return std::nullopt;
  }

  std::size_t pos = 19;
  if (at(s, pos, '.')) {
    ++pos;
    const std::size_t start = pos;
    // ".25" gives 2*100000000 + 5*10000000 = 250000000. After nine digits the scale is 0, so
    // further digits are consumed but add nothing.
    std::uint32_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      d.nanosecond += static_cast<std::uint32_t>(s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    // A "." with no digit after it is refused.
    if (pos == start) return std::nullopt;
  }

  if (at(s, pos, 'Z') || at(s, pos, 'z')) {
    ++pos;
  } else if (at(s, pos, '+') || at(s, pos, '-')) {
    // Both parts take the sign: "-05:30" gives -5 and -30; "-00:00" equals "+00:00".
    const int sign = s[pos] == '-' ? -1 : 1;
    auto oh = digits(s, pos + 1, 2);
    auto om = digits(s, pos + 4, 2);
    if (!oh || !om || !at(s, pos + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
    d.offset_hours = sign * static_cast<int>(*oh);
    d.offset_minutes = sign * static_cast<int>(*om);
    // Sign, two digits, colon, two digits: six characters.
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the zone is refused.
  if (pos != s.size()) return std::nullopt;
  return d;
}

std::string release_date_text(const ReleaseDate& d) {
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%09u",
                static_cast<unsigned>(d.nanosecond % 1000000000));
  std::string frac(fraction);
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();

  const bool negative = d.offset_hours < 0 || d.offset_minutes < 0 || d.offset_seconds < 0;
  char year[24];
  // A negative year prints "-" and its absolute value padded to four digits.
  std::snprintf(year, sizeof year, d.year < 0 ? "-%04lld" : "%04lld",
                static_cast<long long>(d.year < 0 ? -static_cast<long long>(d.year) : d.year));
  char rest[96];
  // The hour has no leading zero: 2025-03-01t12:30:05.25+02:00 prints "2025-03-01 12:30:05.25
  // +02:00:00".
  std::snprintf(rest, sizeof rest, "-%02u-%02u %u:%02u:%02u.%s %c%02d:%02d:%02d", d.month, d.day,
                d.hour, d.minute, d.second, frac.c_str(), negative ? '-' : '+',
                std::abs(d.offset_hours), std::abs(d.offset_minutes), std::abs(d.offset_seconds));
  return std::string(year) + rest;
}

}  // namespace vyx::update
