/*
 * Parses the VYX_LOG directive text into a Filter and answers whether an event of a given level
 * and target passes. parse splits the text on commas and turns each piece into a (target, highest
 * level) directive. It then keeps one directive per target and orders them longest target first.
 * enabled takes the first directive whose target is a prefix of the event's target, so the most
 * specific directive decides. from_env falls back to the info filter when the value is missing, is
 * not valid UTF-8, or any piece fails to parse.
 */
#include "log/log_filter.h"

#include <algorithm>

#include "base/json_util.h"

namespace vyx::log {

namespace {

// Matching ignores case. Names map to 0..5, the numbering of Level, with 0 meaning off: "WARN"
// gives 2, and "verbose" gives nothing.
std::optional<int> parse_level(std::string_view s) {
  std::string lower(s);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "off") return 0;
  if (lower == "error") return 1;
  if (lower == "warn") return 2;
  if (lower == "info") return 3;
  if (lower == "debug") return 4;
  if (lower == "trace") return 5;
  return std::nullopt;
}

// Accepts ASCII letters, digits, '_', ':', '-' and '.'. Bytes 0x80 and above also pass, so targets
// with non-ASCII UTF-8 are accepted.
bool valid_target(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80;
  });
}

// This is a plain byte prefix test with no module boundary. "vyx_wallet_desktop_lib::n" covers
// "vyx_wallet_desktop_lib::net", and the empty target covers every event.
bool target_covers(std::string_view directive_target, std::string_view event_target) {
  return event_target.substr(0, directive_target.size()) == directive_target;
}

}  // namespace

Filter Filter::info() {
  Filter f;
  f.directives_.push_back({"", 3});
  return f;
}

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  std::size_t start = 0;
  // The test uses `<=` so the piece after the last comma is still read. Setting start to size + 1
  // ends the loop. In "info,,net=debug" the empty middle piece is skipped.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (piece.empty()) continue;

    // Level names are tried first, so a bare "debug" sets the default level for every target
    // rather than naming a target.
    if (auto level = parse_level(piece)) {
      f.directives_.push_back({"", *level});
      continue;
    }
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      if (!valid_target(piece)) return std::nullopt;
      // A bare target with no level lets everything through for it, up to trace (5).
      f.directives_.push_back({std::string(piece), 5});
      continue;
    }
    const std::string_view target = piece.substr(0, eq);
    const auto level = parse_level(piece.substr(eq + 1));
    if (!valid_target(target) || !level) return std::nullopt;
    f.directives_.push_back({std::string(target), *level});
  }
  // Most specific first; among equals the later directive wins.
  std::stable_sort(
      f.directives_.begin(), f.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  // The sorted list is walked backwards, so among directives with equal targets the one written
  // last is kept. "info,warn" leaves only warn.
  std::vector<Directive> unique;
  for (auto it = f.directives_.rbegin(); it != f.directives_.rend(); ++it) {
    const bool seen = std::any_of(unique.begin(), unique.end(),
                                  [&](const Directive& d) { return d.target == it->target; });
    if (!seen) unique.push_back(*it);
  }
  // Sorting again is needed because the backwards walk reversed the order inside each target
  // length.
  std::stable_sort(unique.begin(), unique.end(), [](const Directive& a, const Directive& b) {
    return a.target.size() > b.target.size();
  });
  f.directives_ = std::move(unique);
  return f;
}

Filter Filter::from_env(const char* raw_value) {
  if (raw_value == nullptr) return info();
  const std::string_view value(raw_value);
  if (!is_valid_utf8(value)) return info();
  if (auto parsed = parse(value)) return *parsed;
  return info();
}

bool Filter::enabled(Level level, std::string_view target) const noexcept {
  for (const auto& d : directives_) {
    // Only the first covering directive decides; shorter ones are not consulted. With
    // "vyx_wallet_desktop_lib::net=off,trace", net events never pass.
    if (target_covers(d.target, target)) return static_cast<int>(level) <= d.max;
  }
  // No directive covers the target, as in a filter parsed from "" or ",,". Then nothing passes.
  return false;
}

std::optional<Level> Filter::max_level() const noexcept {
  int max = 0;
  for (const auto& d : directives_) max = std::max(max, d.max);
  // When every directive is off, or there are none, no level can pass.
  if (max == 0) return std::nullopt;
  return static_cast<Level>(max);
}

}  // namespace vyx::log
