// JSON helpers shared by every module.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vyx {

using json = nlohmann::json;                  // objects keep their keys in byte order
using ordered_json = nlohmann::ordered_json;  // records with a declared field order

// Compact JSON text. Invalid UTF-8 is replaced instead of throwing.
template <class J>
std::string to_compact(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

// The string under `key` when `value` is an object holding a string there; else the empty text.
inline std::string string_member_or_empty(const json& value, std::string_view key) {
  if (!value.is_object()) return {};
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Appends the text as a JSON string, byte for byte what `to_compact` writes for it: quotation
// mark, backslash and control characters escaped, everything else as it is.
void append_json_string(std::string& out, std::string_view text);

// Deepest array/object nesting the program reads: the reader copies and writes values out again
// recursively, one call per level, so deeper text is never parsed.
inline constexpr std::size_t kMaxJsonDepth = 127;

// True when no array or object in the text nests deeper than `limit` (brackets inside strings
// do not count). A linear scan that is safe on any input, JSON or not.
bool json_nesting_within(std::string_view text, std::size_t limit = kMaxJsonDepth) noexcept;

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace vyx
