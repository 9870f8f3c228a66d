// The page assets embedded in the executable: brotli streams under their served paths.
// (Interface agreed between the asset build and the web view's serving layer.)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.h"

namespace vyx::assets {

// A read-only view of one generated asset table. Immutable: every call may run on any thread.
class AssetStore {
 public:
  explicit constexpr AssetStore(const detail::AssetTable& table) noexcept : table_(&table) {}

  // The asset's uncompressed bytes; nothing for an unknown path or a damaged stream.
  // Decompresses on every call.
  std::optional<std::string> get(std::string_view path) const;

  // Every (path, stored brotli stream) pair, in the table's slot order.
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const;

  // The script hash sources, then the inline-script hashes of the page at `path` (if any).
  std::vector<std::string_view> page_hashes(std::string_view path) const;

  const detail::AssetTable& table() const noexcept { return *table_; }

 private:
  const detail::AssetTable* table_;
};

// The store compiled into the executable (generated at build time from the page folder).
const AssetStore& embedded_assets();

// What the serving layer answers for one request of the web view.
struct ServedAsset {
  std::string path;                                    // the store path that was found
  std::string bytes;                                   // uncompressed
  std::string content_type;                            // "text/html", "text/javascript", ...
  std::optional<std::string> content_security_policy;  // ".html" answers only
};

// Looks the request path up with the fallback chain (path, path + ".html",
// path + "/index.html", "/index.html"); nothing when even the page is missing.
std::optional<ServedAsset> serve_asset(const AssetStore& store, std::string_view request_path,
                                       std::string_view content_security_policy);

}  // namespace vyx::assets
