// Character-level helpers on UTF-8 text (a character is a Unicode scalar value).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyx::utf8 {

// The length of the well-formed character at `i`, or 0 when it is malformed; then `bad` holds
// the length of the maximal prefix of a sequence that cannot be completed (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad);

bool is_valid(std::string_view bytes) noexcept;
// The bytes with each maximal malformed subsequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// Decodes UTF-8; each maximal malformed subsequence becomes U+FFFD.
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view chars);
void append(std::string& out, char32_t c);

std::size_t char_count(std::string_view text);
// The first `n` characters.
std::string_view first_chars(std::string_view text, std::size_t n);

// The White_Space property.
bool is_white_space(char32_t c);
bool is_blank(std::string_view text);  // empty or white space only
// Removes white space at both ends.
std::string_view trim(std::string_view text);

}  // namespace vyx::utf8
