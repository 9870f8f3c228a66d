// The pure steps of turning an ApiCallRequest into what goes on the wire.
#pragma once

#include "base/ascii.h"

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_util.h"
#include "base/result.h"

namespace vyx {

// The path rules checked before the allowlist: a leading "/", and no "..", "?" or "#".
bool path_rules_allow(std::string_view path);

// Bytes a header value may hold: tab and 0x20-0x7E.
bool is_header_value(std::string_view value);

// The application/x-www-form-urlencoded byte serializer of the WHATWG URL standard.
std::string form_urlencode(std::string_view bytes);

// The query text for the object: members in byte order of their keys, null values skipped,
// strings as they are and other values as compact JSON, joined with "&".
std::string query_text(const json& object);

// The base's text without trailing "/", then the path (bytes a URL path cannot hold
// percent-encoded), parsed as a URL; with a query object, the URL gets a query part even when
// no pair is added. Fails when the result does not parse.
Result<boost::urls::url> build_request_url(boost::urls::url_view base, std::string_view path,
                                           const std::optional<json>& query);
// The same URL as text.
Result<std::string> build_request_url_text(boost::urls::url_view base, std::string_view path,
                                           const std::optional<json>& query);

}  // namespace vyx
