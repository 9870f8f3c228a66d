// The content type of an embedded asset, from its name and its first bytes.
#pragma once

#include <string_view>

namespace vyx::assets {

// "text/html", "text/javascript", "text/css", "image/png", "application/font-woff", ...;
// "application/octet-stream" when neither the name nor the content tells.
std::string_view content_type_of(std::string_view path, std::string_view bytes) noexcept;

}  // namespace vyx::assets
