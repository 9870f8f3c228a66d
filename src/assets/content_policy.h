// The content policy header of a served page.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vyx::assets {

// `policy` with each of `sources` appended to the sources of its first "script-src" directive.
// A policy without that directive comes back unchanged (its default-src then governs scripts).
std::string with_script_sources(std::string_view policy, std::span<const std::string_view> sources);

}  // namespace vyx::assets
