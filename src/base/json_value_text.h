// How refusal texts name a JSON value that is not what was expected, in the words of the JSON
// reader the pages know: "integer `5`", "string \"x\"", "map", ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_util.h"

namespace vyx {

// A JSON number without fraction or exponent, not negative, within 64 bits.
inline bool is_u64(const json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

std::string describe_value(const json& value);
// "invalid type: <found>, expected <expected>"
std::string invalid_type(const json& found, std::string_view expected);

}  // namespace vyx
