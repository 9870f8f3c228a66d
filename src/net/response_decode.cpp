/*
 * Turns a response's header list and body into reply fields. Header lookups take the first
 * matching name, and values are screened with is_header_value before use. The body is repaired to
 * UTF-8 only when invalid, then parsed as JSON or wrapped as a JSON string.
 */
#include "net/response_decode.h"

#include "base/ascii.h"

#include <charconv>

#include "base/utf8.h"
#include "net/request_build.h"

namespace vyx {

namespace {

// Returns a pointer into `headers`, valid only while that list lives; null when no name matches.
const std::string* first_header(const HeaderList& headers, std::string_view lower_name) {
  for (const auto& [name, value] : headers) {
    if (iequals_ascii(name, lower_name)) return &value;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint64_t> retry_after_seconds(const HeaderList& headers) {
  const std::string* value = first_header(headers, "retry-after");
  if (value == nullptr || !is_header_value(*value)) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // After one optional '+', the first byte must be a digit, so an empty value or one opening with
  // a space gives none.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A value above 2^64-1 gives result_out_of_range, and trailing bytes such as "120s" or an HTTP
  // date stop `end` short; both give none.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::map<std::string, std::string> response_header_map(const HeaderList& headers) {
  std::map<std::string, std::string> map;
  for (const auto& [name, value] : headers) {
    std::string key = lower_ascii(name);
    if (key == "set-cookie" || !is_header_value(value)) continue;
    // Keys are lower-cased first, so "X-A: 1" then "x-a: 2" leaves "2".
    map[std::move(key)] = value;
  }
  return map;
}

std::string content_type_of(const HeaderList& headers) {
  const std::string* value = first_header(headers, "content-type");
  if (value == nullptr || !is_header_value(*value)) return {};
  return *value;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  return utf8::lossy(bytes);
}

json body_data(std::string_view content_type, std::string_view body) {
  if (body.empty()) return nullptr;
  // Valid UTF-8 (the usual case) is read where it lies; only other bytes need the copy.
  std::string lossy;
  std::string_view text = body;
  if (!utf8::is_valid(body)) {
    lossy = decode_utf8_lossy(body);
    text = lossy;
  }
  // The raw body's first byte is tested, so leading whitespace before '{' counts only when the
  // content type names json.
  const bool looks_json = content_type.find("json") != std::string_view::npos ||
                          body.front() == '{' || body.front() == '[';
  if (looks_json && json_nesting_within(text)) {
    json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_discarded()) return parsed;
  }
  // When the body was repaired, `lossy` holds the same text as `text`, so it is moved rather than
  // copied.
  return lossy.empty() ? json(std::string(text)) : json(std::move(lossy));
}

}  // namespace vyx
