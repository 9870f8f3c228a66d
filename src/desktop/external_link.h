// Opening web links from the main page in the user's browser: https only, and only to the
// listed domains and their sub-domains.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/api_error.h"
#include "app/app.h"
#include "base/result.h"

namespace vyx {

// True for an https URL whose host, lower-cased, is a listed domain or ends with "." and one.
bool external_url_allowed(std::string_view url, std::span<const std::string> allowed_hosts);

// Hands the URL, exactly as given, to the default handler when it is allowed; a refused URL is
// logged without its text.
Result<void, ApiError> open_external(App& app, std::string_view url);

}  // namespace vyx
