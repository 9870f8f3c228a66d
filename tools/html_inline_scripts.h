// The inline scripts of an HTML page, as the browser hashes them for the content policy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyx::tools {

// The exact text of every <script> element without a src attribute, in document order.
// Comments are skipped; an unterminated script runs to the end of the page.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace vyx::tools
