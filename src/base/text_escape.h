// Debug-style quoting of texts, shared by log fields and the ApiError debug form.
#pragma once

#include <string>
#include <string_view>

namespace vyx {

// Appends the text in double quotes: \" \\ \n \r \t \0 and \u{hex} for other control characters.
void append_debug_quoted(std::string& out, std::string_view text);

}  // namespace vyx
