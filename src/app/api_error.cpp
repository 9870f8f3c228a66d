/*
 * Builds ApiError values for each failure kind and renders them in three forms: a JSON object that
 * uses the lowercase kind text, a debug string in the style of a Rust derived Debug that uses the
 * capitalised kind name and serde_json-like Value forms, and a short one-line text. Each factory
 * function sets the kind and usually a message. http also pulls string codes from an errors array
 * and an until string out of an object body. Optional fields appear in the JSON only when set, and
 * as None or Some(...) in the debug form.
 */
#include "app/api_error.h"

#include "base/text_escape.h"

namespace vyx {

// The return after the switch covers a value outside the enumerators and maps it to bridge, as
// kind_name does.
std::string_view kind_text(ApiErrorKind kind) {
  switch (kind) {
    case ApiErrorKind::Network:
      return "network";
    case ApiErrorKind::Timeout:
      return "timeout";
    case ApiErrorKind::Http:
      return "http";
    case ApiErrorKind::ForbiddenPath:
      return "forbidden_path";
    case ApiErrorKind::Locked:
      return "locked";
    case ApiErrorKind::Bridge:
      return "bridge";
  }
  return "bridge";
}

std::string_view kind_name(ApiErrorKind kind) {
  switch (kind) {
    case ApiErrorKind::Network:
      return "Network";
    case ApiErrorKind::Timeout:
      return "Timeout";
    case ApiErrorKind::Http:
      return "Http";
    case ApiErrorKind::ForbiddenPath:
      return "ForbiddenPath";
    case ApiErrorKind::Locked:
      return "Locked";
    case ApiErrorKind::Bridge:
      return "Bridge";
  }
  return "Bridge";
}

ApiError ApiError::bridge(std::string message) {
  ApiError e;
  e.kind = ApiErrorKind::Bridge;
  e.message = std::move(message);
  return e;
}

ApiError ApiError::locked() {
  ApiError e;
  e.kind = ApiErrorKind::Locked;
  e.message = "session locked";
  return e;
}

ApiError ApiError::forbidden_path(std::string_view path) {
  ApiError e;
  e.kind = ApiErrorKind::ForbiddenPath;
  e.message = "forbidden path: " + std::string(path);
  return e;
}

// Only an object body is searched. Non-string items in errors are skipped, and a non-string until
// is ignored. For example, a body whose errors array holds the string a and the number 1 yields
// codes [a]. The whole body is kept in data either way.
ApiError ApiError::http(std::uint16_t status, std::optional<json> data,
                        std::optional<std::uint64_t> retry_after_s) {
  ApiError e;
  e.kind = ApiErrorKind::Http;
  e.status = status;
  e.message = "http " + std::to_string(status);
  if (data && data->is_object()) {
    if (auto it = data->find("errors"); it != data->end() && it->is_array()) {
      for (const auto& item : *it) {
        if (item.is_string()) e.codes.push_back(item.get<std::string>());
      }
    }
    if (auto it = data->find("until"); it != data->end() && it->is_string()) {
      e.until = it->get<std::string>();
    }
  }
  e.data = std::move(data);
  e.retry_after_s = retry_after_s;
  return e;
}

// Replaces any existing codes with this one alone; for example, [a, b] becomes [c].
ApiError ApiError::with_code(ApiError error, std::string code) {
  error.codes.assign(1, std::move(code));
  return error;
}

ApiError ApiError::network(std::string message) {
  ApiError e;
  e.kind = ApiErrorKind::Network;
  e.message = std::move(message);
  return e;
}

ApiError ApiError::timeout() {
  ApiError e;
  e.kind = ApiErrorKind::Timeout;
  e.message = "timeout";
  return e;
}

// codes is always present, as an empty array if there are none. The other fields are added only
// when set.
json api_error_to_value(const ApiError& error) {
  json v = json::object();
  v["kind"] = std::string(kind_text(error.kind));
  v["codes"] = error.codes;
  if (error.status) v["status"] = *error.status;
  if (error.data) v["data"] = *error.data;
  if (error.retry_after_s) v["retryAfterS"] = *error.retry_after_s;
  if (error.until) v["until"] = *error.until;
  if (error.message) v["message"] = *error.message;
  return v;
}

namespace {

// serde_json's Value debug form: Null, Bool(true), Number(1), String("x"), Array [...], Object
// {...}.
void append_json_debug(std::string& out, const json& v) {
  // Recurses into arrays and objects, so nested values get the same Null, Bool, Number, String,
  // Array and Object forms.
  switch (v.type()) {
    case json::value_t::null:
      out += "Null";
      break;
    case json::value_t::boolean:
      out += v.get<bool>() ? "Bool(true)" : "Bool(false)";
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      // Numbers reuse the compact JSON text, so 1.5 prints as Number(1.5).
      out += "Number(" + to_compact(v) + ")";
      break;
    case json::value_t::string:
      out += "String(";
      append_debug_quoted(out, v.get_ref<const std::string&>());
      out += ")";
      break;
    case json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        append_json_debug(out, item);
      }
      out += "]";
      break;
    }
    case json::value_t::object: {
      out += "Object {";
      bool first = true;
      // Keys follow the json object's own iteration order.
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ", ";
        first = false;
        append_debug_quoted(out, key);
        out += ": ";
        append_json_debug(out, item);
      }
      out += "}";
      break;
    }
    // Any remaining value types fall back to compact JSON text.
    default:
      out += to_compact(v);
      break;
  }
}

// Writes None, or Some( followed by whatever write appends for the held value, then ).
template <class T, class F>
void append_option(std::string& out, const std::optional<T>& value, F&& write) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  write(*value);
  out += ")";
}

}  // namespace

// The field order is fixed: kind, status, codes, data, retry_after_s, until, message. For example,
// a timeout gives kind: Timeout, status: None, codes: [], and so on, down to message: Some( with
// the quoted text ).
std::string debug_form(const ApiError& error) {
  std::string out = "ApiError { kind: ";
  out += kind_name(error.kind);
  out += ", status: ";
  append_option(out, error.status, [&](std::uint16_t s) { out += std::to_string(s); });
  out += ", codes: [";
  for (std::size_t i = 0; i < error.codes.size(); ++i) {
    if (i) out += ", ";
    append_debug_quoted(out, error.codes[i]);
  }
  out += "], data: ";
  append_option(out, error.data, [&](const json& d) { append_json_debug(out, d); });
  out += ", retry_after_s: ";
  append_option(out, error.retry_after_s, [&](std::uint64_t s) { out += std::to_string(s); });
  out += ", until: ";
  append_option(out, error.until, [&](const std::string& s) { append_debug_quoted(out, s); });
  out += ", message: ";
  append_option(out, error.message, [&](const std::string& s) { append_debug_quoted(out, s); });
  out += " }";
  return out;
}

// For example, an http 429 error with codes a and b gives Http 429 [a,b]. Codes appear unquoted
// and with no spaces, and an empty codes list adds nothing.
std::string short_text(const ApiError& error) {
  std::string out(kind_name(error.kind));
  if (error.status) out += " " + std::to_string(*error.status);
  if (!error.codes.empty()) {
    out += " [";
    for (std::size_t i = 0; i < error.codes.size(); ++i) {
      if (i) out += ",";
      out += error.codes[i];
    }
    out += "]";
  }
  return out;
}

}  // namespace vyx
