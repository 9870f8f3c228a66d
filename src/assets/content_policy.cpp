/*
 * Copies a content policy and, when sources are given, splices them into its first directive named
 * script-src. It walks the policy one semicolon-separated directive at a time and skips leading
 * white space to find each name. The scan reads the original view while the edit goes into the
 * copy, so offsets found in the policy stay valid for the one insertion made in out.
 */
#include "assets/content_policy.h"

#include <cstddef>

#include "base/ascii.h"

namespace vyx::assets {
namespace {

bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Directive names compare ASCII case-insensitively.
bool is_script_src(std::string_view name) noexcept {
  return iequals_ascii(name, "script-src");
}

}  // namespace

std::string with_script_sources(std::string_view policy,
                                std::span<const std::string_view> sources) {
  std::string out(policy);
  if (sources.empty()) return out;

  std::size_t start = 0;
  // Using `<=` lets the part after the last semicolon, or an empty policy, be examined once. After
  // that, start passes the size and the loop ends.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();

    std::size_t name_begin = start;
    while (name_begin < end && is_space(policy[name_begin])) ++name_begin;
    std::size_t name_end = name_begin;
    while (name_end < end && !is_space(policy[name_end])) ++name_end;

    // A directive with nothing after its name gets the sources right after the name, since
    // insert_at never moves before name_end. For "script-src 'self'  ;" the result is "script-src
    // 'self' h1  ;".
    if (is_script_src(policy.substr(name_begin, name_end - name_begin))) {
      // Insert after the last source, keeping the directive's trailing white space.
      std::size_t insert_at = end;
      while (insert_at > name_end && is_space(policy[insert_at - 1])) --insert_at;
      std::string added;
      for (std::string_view s : sources) {
        added += ' ';
        added += s;
      }
      out.insert(insert_at, added);
      return out;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace vyx::assets
