/*
 * Carries one API call from the page's request to a reply. The method is upper-cased and checked
 * with the raw path against the path rules and the allowlist. Then headers, body and time-out are
 * filled in and the request goes through the client current at that moment. Statuses below 400
 * become an ApiReply, and anything else becomes an ApiError.
 */
#include "net/executor.h"

#include <algorithm>

#include "log/log.h"
#include "net/request_build.h"
#include "net/response_decode.h"
#include "net/transport_failure.h"

namespace vyx {

namespace {

std::string json_body_text(const json& value) {
  return to_compact(value);
}

}  // namespace

std::string api_reply_json(const ApiReply& reply) {
  std::string out = "{\"status\":";
  out += std::to_string(reply.status);
  out += ",\"data\":";
  out += to_compact(reply.data);
  out += ",\"headers\":";
  out += to_compact(json(reply.headers));
  out += '}';
  return out;
}

std::uint64_t effective_timeout_ms(const ApiCallRequest& req) {
  if (!req.timeout_ms) return DEFAULT_REQUEST_TIMEOUT_MS;
  // With no time-out the result is 10000, 90000 is capped to 60000, and 0 passes through to be
  // refused later.
  return std::min(*req.timeout_ms, MAX_REQUEST_TIMEOUT_MS);
}

Task<Result<ApiReply, ApiError>> send_api_request(std::shared_ptr<NetState> net,
                                                  const ApiCallRequest& req) {
  const std::string method = upper_ascii(req.method);
  // Upper-casing first lets "get" pass as "GET". The path is checked exactly as given.
  if (!path_rules_allow(req.path) || !admits(net->allow_rules, method, req.path)) {
    VYX_WARN(log::target::net, "allowlist dışı istek reddedildi", log::display("path", req.path),
             log::display("method", method));
    co_return Err(ApiError::forbidden_path(req.path));
  }
  auto url = build_request_url_text(net->base_url, req.path, req.query);
  // A URL that cannot be built is reported the same as a refused path.
  if (!url) co_return Err(ApiError::forbidden_path(req.path));

  // The copied pointer keeps this client alive across the await, even if the current client is
  // replaced meanwhile.
  std::shared_ptr<CurlClient> client =
      net->http_client.read([](const HttpClient& c) { return c.client; });
  const std::uint64_t timeout_ms = effective_timeout_ms(req);

  HttpRequest http;
  http.method = method;
  http.url = std::move(url).value();
  // Every method but GET carries the token when one is held, HEAD included.
  if (method != "GET") {
    net->csrf_token.read([&](const std::optional<std::string>& token) {
      if (token) http.headers.emplace_back("X-CSRF-Token", *token);
    });
  }
  if (req.idempotency_key) http.headers.emplace_back("Idempotency-Key", *req.idempotency_key);
  // curl would send a line feed in a value as it is.
  for (const auto& [name, value] : http.headers) {
    if (!is_header_value(value)) co_return Err(ApiError::network("network"));
  }
  if (req.body) {
    if (const auto* j = std::get_if<ApiBodyJson>(&*req.body)) {
      http.headers.emplace_back("Content-Type", "application/json");
      http.body = json_body_text(j->value);
    } else {
      http.body = std::get<ApiBodyForm>(*req.body).fields;
    }
  }
  // curl reads a zero time-out as none at all.
  if (timeout_ms == 0) co_return Err(ApiError::timeout());
  http.timeout = std::chrono::milliseconds(timeout_ms);

  TransferOutcome out = co_await client->send(std::move(http));
  // Only a failure before the headers were complete is a transport error. Once the headers have
  // arrived, the status still counts.
  if (out.code != CURLE_OK && !out.head_complete) co_return Err(classify_transport_failure(out));

  // A body that broke off (or ran out of time) counts as empty.
  if (out.code != CURLE_OK) out.body.clear();
  const auto retry = retry_after_seconds(out.headers);
  const std::string content_type = content_type_of(out.headers);
  json data = body_data(content_type, out.body);
  // The status is clamped so that an out-of-range value from curl cannot wrap the 16-bit field.
  const auto status = static_cast<std::uint16_t>(std::clamp<long>(out.status, 0, 65535));
  if (status >= 400) {
    std::optional<json> err_data;
    // A null body, as from an empty response, leaves the error without data.
    if (!data.is_null()) err_data = std::move(data);
    co_return Err(ApiError::http(status, std::move(err_data), retry));
  }
  co_return ApiReply{status, std::move(data), response_header_map(out.headers)};
}

}  // namespace vyx
