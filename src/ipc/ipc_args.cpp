/*
 * Checks a page's JSON arguments against a command's specs and reads the checked values back.
 * extract_args goes spec by spec and stops at the first refusal; Args then serves typed reads that
 * rely on those checks having passed.
 */
#include "ipc/ipc_args.h"

namespace vyx::ipc {

namespace {

std::optional<std::string> check_type(const ArgSpec& spec, const json& v) {
  switch (spec.type) {
    case ArgType::Text:
      if (!v.is_string()) return invalid_type(v, "a string");
      return std::nullopt;
    case ArgType::U64:
      if (!is_u64(v)) return invalid_type(v, "u64");
      return std::nullopt;
    case ArgType::AnyJson:
      return std::nullopt;
    case ArgType::Object:
      // An object spec without a shape check accepts any value.
      return spec.shape ? spec.shape(v) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> text_record_shape(const json& value, std::string_view name,
                                             std::initializer_list<const char*> keys) {
  if (!value.is_object()) return invalid_type(value, "struct " + std::string(name));
  for (const char* key : keys) {
    auto it = value.find(key);
    // Example: a listed key `path` that is absent answers "missing field `path`"; keys not in the
    // list are never looked at.
    if (it == value.end()) return std::string("missing field `") + key + "`";
    if (!it->is_string()) return invalid_type(*it, "a string");
  }
  return std::nullopt;
}

Result<Args, std::string> extract_args(std::string_view command, std::span<const ArgSpec> specs,
                                       json args) {
  for (const auto& spec : specs) {
    const std::string head =
        "invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) + "`: ";
    const json* v = nullptr;
    // A null argument value counts as an empty map, so every key is missing; any other non-object
    // is refused at the first spec, and with no specs it is never looked at.
    if (args.is_object()) {
      auto it = args.find(spec.key);
      if (it != args.end()) v = &*it;
    } else if (!args.is_null()) {
      return Err(head + invalid_type(args, "a map"));
    }
    // A null value passes only for an optional key; for a required key it goes on to the type
    // check, where AnyJson accepts it and Text or U64 refuse it.
    if (v == nullptr || (v->is_null() && spec.optional)) {
      if (spec.optional) continue;
      return Err(head + "command " + std::string(command) + " missing required key " +
                 std::string(spec.key));
    }
    if (auto problem = check_type(spec, *v)) return Err(head + *problem);
  }
  // A non-object argument that got this far becomes an empty object.
  return Args(args.is_object() ? std::move(args) : json::object());
}

const json* Args::find(std::string_view key) const {
  auto it = object_.find(key);
  // Null values read as absent, so opt_text and opt_u64 answer nullopt for them.
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Args::text(std::string_view key) const {
  return find(key)->get<std::string>();
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return std::nullopt;
  return v->get<std::string>();
}

std::uint64_t Args::u64(std::string_view key) const {
  return find(key)->get<std::uint64_t>();
}

std::optional<std::uint64_t> Args::opt_u64(std::string_view key) const {
  const json* v = find(key);
  if (v == nullptr) return std::nullopt;
  return v->get<std::uint64_t>();
}

const json& Args::value(std::string_view key) const {
  // A missing key returns this shared null instead of failing.
  static const json null_value;
  auto it = object_.find(key);
  return it == object_.end() ? null_value : *it;
}

}  // namespace vyx::ipc
