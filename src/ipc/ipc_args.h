// Reading a command's arguments from the page's JSON argument object, with the refusal texts
// the page gets when a key is missing or has the wrong type.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json_util.h"
#include "base/json_value_text.h"
#include "base/result.h"

namespace vyx::ipc {

enum class ArgType : std::uint8_t { Text, U64, AnyJson, Object };

// Checks the shape of an object argument; answers the reader's message when it does not fit.
using ShapeCheck = std::optional<std::string> (*)(const json& value);

struct ArgSpec {
  std::string_view key;
  ArgType type = ArgType::Text;
  bool optional = false;
  ShapeCheck shape = nullptr;  // for ArgType::Object
};

// The arguments of one invoke once every spec was checked.
class Args {
 public:
  Args() = default;
  explicit Args(json object) : object_(std::move(object)) {}

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  std::uint64_t u64(std::string_view key) const;
  std::optional<std::uint64_t> opt_u64(std::string_view key) const;
  // A required value of any JSON type (null included).
  const json& value(std::string_view key) const;

 private:
  const json* find(std::string_view key) const;  // null for a missing or null value
  json object_ = json::object();
};

// The shape check of an object argument whose listed keys must all hold strings (other keys are
// ignored); `name` is the record's name in the refusal.
std::optional<std::string> text_record_shape(const json& value, std::string_view name,
                                             std::initializer_list<const char*> keys);

// Checks the arguments in spec order; the first failure answers the refusal text. The argument
// object moves into the answer (an export's content is megabytes).
Result<Args, std::string> extract_args(std::string_view command, std::span<const ArgSpec> specs,
                                       json args);

}  // namespace vyx::ipc
