// The API base as chosen at start-up, and the origin derived from it.
#pragma once

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <string_view>

#include "base/result.h"

namespace vyx {

// Parses the base as an absolute URL. Failure text: "base api url: " and the parser's error.
Result<boost::urls::url> parse_api_base(std::string_view text);

// scheme "://" host [":" port], the port only when it is not the scheme's default, and the
// host "localhost" when the base has none; scheme and host in lower case. The text is parsed
// again; failure text: "origin: " and the parser's error.
Result<boost::urls::url> derive_origin(boost::urls::url_view base);

}  // namespace vyx
