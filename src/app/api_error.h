// The one error value every command answers to the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_util.h"

namespace vyx {

enum class ApiErrorKind : std::uint8_t { Network, Timeout, Http, ForbiddenPath, Locked, Bridge };

// "network", "timeout", ... as the page sees the kind.
std::string_view kind_text(ApiErrorKind kind);
// Network, Timeout, ... as log lines and the debug form write it.
std::string_view kind_name(ApiErrorKind kind);

struct ApiError {
  ApiErrorKind kind = ApiErrorKind::Bridge;
  std::optional<std::uint16_t> status;
  std::vector<std::string> codes;
  std::optional<json> data;
  std::optional<std::uint64_t> retry_after_s;
  std::optional<std::string> until;
  std::optional<std::string> message;

  // A refusal or local failure in the native side's own words.
  static ApiError bridge(std::string message);
  static ApiError locked();
  static ApiError forbidden_path(std::string_view path);
  // An HTTP status of 400 or more: codes from data["errors"], until from data["until"].
  static ApiError http(std::uint16_t status, std::optional<json> data,
                       std::optional<std::uint64_t> retry_after_s);
  static ApiError with_code(ApiError error, std::string code);
  // A transport failure: kind Network with message "connect", "request" or "network".
  static ApiError network(std::string message);
  static ApiError timeout();

  bool operator==(const ApiError&) const = default;
};

// The JSON object the page receives; keys in byte order, absent fields left out.
json api_error_to_value(const ApiError& error);

// ApiError { kind: Bridge, status: None, codes: [], ... } for log lines.
std::string debug_form(const ApiError& error);

// Kind name, then the status and the codes when known: "Http 401 [a.b,c.d]".
std::string short_text(const ApiError& error);

}  // namespace vyx
