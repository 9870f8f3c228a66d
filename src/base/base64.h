// Strict base64 decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyx {

// Standard base64 with "=" padding; nothing else is accepted: no white space, no missing or
// extra padding, no bits set past the last byte.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace vyx
