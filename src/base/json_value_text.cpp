/*
 * Builds the refusal texts that name a JSON value by its type and, for scalars, its compact text.
 * An integer 5 reads as "integer `5`", and a string appears in its quoted JSON form.
 */
#include "base/json_value_text.h"

namespace vyx {

std::string describe_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + to_compact(value) + "`";
    case json::value_t::number_float:
      return "floating point `" + to_compact(value) + "`";
    case json::value_t::string:
      return "string " + to_compact(value);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json& found, std::string_view expected) {
  // A negative integer checked against u64 has the right type but the wrong value, so it reads
  // "invalid value: integer `-3`, expected u64".
  if (found.is_number_integer() && !is_u64(found) && expected == "u64") {
    return "invalid value: " + describe_value(found) + ", expected u64";
  }
  return "invalid type: " + describe_value(found) + ", expected " + std::string(expected);
}

}  // namespace vyx
