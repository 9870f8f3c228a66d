// Builds the hash-and-displace layout of a static map (see src/assets/asset_table.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_table.h"

namespace vyx::tools {

struct PerfectLayout {
  std::uint64_t seed = 0;
  std::vector<assets::detail::Displacement> displacements;  // per bucket
  std::vector<std::optional<std::size_t>> slots;            // index into the keys, or empty
};

// A layout for distinct keys; the same keys always give the same layout. Nothing only when
// no seed of the search range works (not seen in practice).
std::optional<PerfectLayout> build_perfect_layout(const std::vector<std::string>& keys);

}  // namespace vyx::tools
