// The pure steps of turning a response into an ApiReply's fields.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_util.h"
#include "net/http_engine.h"

namespace vyx {

// The first "retry-after" header, when its value is header text and reads as an unsigned
// 64-bit decimal number (an optional "+", then digits only).
std::optional<std::uint64_t> retry_after_seconds(const HeaderList& headers);

// Lower-case name to value, in the order received, a later header replacing an earlier one;
// "set-cookie" and values holding bytes other than tab and 0x20-0x7E are left out.
std::map<std::string, std::string> response_header_map(const HeaderList& headers);

// The first "content-type" header when it is header text, else empty.
std::string content_type_of(const HeaderList& headers);

// UTF-8 with each maximal invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// The body as the page gets it: null when empty; parsed when the content type contains "json"
// or the body starts with "{" or "[", and the text as a JSON string when that fails; the text
// as a JSON string otherwise.
json body_data(std::string_view content_type, std::string_view body);

}  // namespace vyx
