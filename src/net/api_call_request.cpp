/*
 * Checks the page's JSON for one API call field by field and copies it into an ApiCallRequest,
 * stopping at the first mismatch with a reader-style message. Method and path are required
 * strings. Every other field is optional, and a null value counts as a missing one.
 */
#include "net/api_call_request.h"

#include "base/json_value_text.h"

namespace vyx {

namespace {

constexpr const char* kNoBodyVariant = "data did not match any variant of untagged enum ApiBody";

// Null is treated as absent, so {"query": null} leaves the optional empty instead of failing the
// type check.
const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<ApiBodyForm> parse_form(const json& list) {
  if (!list.is_array()) return std::nullopt;
  ApiBodyForm form;
  for (const auto& pair : list) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return std::nullopt;
    }
    form.fields.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return form;
}

}  // namespace

Result<ApiBody> parse_api_body(const json& value) {
  if (value.is_object()) {
    // "json" is tried before "form", so an object with both becomes a JSON body. The "json" value
    // is taken as it is, null included.
    if (auto it = value.find("json"); it != value.end()) return ApiBody(ApiBodyJson{*it});
    if (auto it = value.find("form"); it != value.end()) {
      if (auto form = parse_form(*it)) return ApiBody(std::move(*form));
    }
  }
  // A non-object, an object with neither key, or a form that is not a list of two-string pairs
  // ends here.
  return Err(std::string(kNoBodyVariant));
}

Result<ApiCallRequest> parse_api_call_request(const json& value) {
  if (!value.is_object()) return Err(invalid_type(value, "struct ApiCallRequest"));
  ApiCallRequest req;
  // Both keys are checked before either is read, so the reads below always find strings. A missing
  // method is reported before a missing path.
  for (const char* key : {"method", "path"}) {
    auto it = value.find(key);
    if (it == value.end()) return Err(std::string("missing field `") + key + "`");
    if (!it->is_string()) return Err(invalid_type(*it, "a string"));
  }
  req.method = value["method"].get<std::string>();
  req.path = value["path"].get<std::string>();
  if (const json* q = member(value, "query")) {
    if (!q->is_object()) return Err(invalid_type(*q, "a map"));
    req.query = *q;
  }
  if (const json* b = member(value, "body")) {
    auto body = parse_api_body(*b);
    if (!body) return Err(body.error());
    req.body = std::move(body).value();
  }
  if (const json* k = member(value, "idempotencyKey")) {
    if (!k->is_string()) return Err(invalid_type(*k, "a string"));
    req.idempotency_key = k->get<std::string>();
  }
  if (const json* t = member(value, "timeoutMs")) {
    if (!is_u64(*t)) return Err(invalid_type(*t, "u64"));
    req.timeout_ms = t->get<std::uint64_t>();
  }
  if (const json* s = member(value, "skipAuthLogout")) {
    if (!s->is_boolean()) return Err(invalid_type(*s, "a boolean"));
    req.skip_auth_logout = s->get<bool>();
  }
  return req;
}

}  // namespace vyx
