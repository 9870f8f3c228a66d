// One HTTP request as the page (or a native session command) asks for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json_util.h"
#include "base/result.h"

namespace vyx {

struct ApiBodyJson {
  json value;
};
struct ApiBodyForm {
  std::vector<std::pair<std::string, std::string>> fields;
};
using ApiBody = std::variant<ApiBodyJson, ApiBodyForm>;

struct ApiCallRequest {
  std::string method;
  std::string path;
  std::optional<json> query;  // an object
  std::optional<ApiBody> body;
  std::optional<std::string> idempotency_key;
  std::optional<std::uint64_t> timeout_ms;
  bool skip_auth_logout = false;
};

// Reads the record from the page's JSON; answers the reader's message when it does not fit.
Result<ApiCallRequest> parse_api_call_request(const json& value);
Result<ApiBody> parse_api_body(const json& value);

}  // namespace vyx
