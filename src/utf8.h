// Character-level helpers on UTF-8 text (a character is a Unicode scalar value).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyx::utf8 {

// Decodes well-formed UTF-8; each malformed byte becomes U+FFFD.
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
