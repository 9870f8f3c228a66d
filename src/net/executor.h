// send_api_request: the one place the native side talks HTTP to the exchange's REST API.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/api_error.h"
#include "base/json_util.h"
#include "base/result.h"
#include "net/api_call_request.h"
#include "net/mod.h"
#include "runtime/runtime.h"

namespace vyx {

inline constexpr std::uint64_t DEFAULT_REQUEST_TIMEOUT_MS = 10'000;
inline constexpr std::uint64_t MAX_REQUEST_TIMEOUT_MS = 60'000;

struct ApiReply {
  std::uint16_t status = 0;                    // 399 or lower
  json data;                                   // null for an empty body
  std::map<std::string, std::string> headers;  // lower-case names
};

// The JSON text {"status","data","headers"} the page receives.
std::string api_reply_json(const ApiReply& reply);

// The request's time-out: the default when it names none, capped at the maximum; 0 stays 0.
std::uint64_t effective_timeout_ms(const ApiCallRequest& req);

// Checks the path rules and the allowlist, builds and sends the request through the current
// client and maps the answer: a status up to 399 is an ApiReply, 400 and above an http error,
// a transport failure "timeout" or "network". `req` must stay alive until the call completes.
Task<Result<ApiReply, ApiError>> send_api_request(std::shared_ptr<NetState> net,
                                                  const ApiCallRequest& req);

}  // namespace vyx
