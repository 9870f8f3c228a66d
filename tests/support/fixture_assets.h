// The asset table of tests/fixtures/assets. Defined in the binaries that embed that folder with
// vyx_embed_assets(<target> ... SYMBOL fixture_assets).
#pragma once

#include <filesystem>

#include "assets/asset_store.h"

namespace vyx::assets {
const AssetStore& fixture_assets();
}  // namespace vyx::assets

namespace vyx::testing {
inline std::filesystem::path asset_fixture_dir() {
  return std::filesystem::path(VYX_TEST_SUPPORT_DIR).parent_path() / "fixtures" / "assets";
}
}  // namespace vyx::testing
