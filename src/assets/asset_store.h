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

namespace vyx::assets {

class AssetStore;

// The store compiled into the executable (generated at build time from the page folder).
const AssetStore& embedded_assets();

// What the serving layer answers for one request of the web view.
struct ServedAsset {
  std::string path;          // the store path that was found
  std::string bytes;         // uncompressed
  std::string content_type;  // "text/html", "text/javascript", ...
  std::optional<std::string> content_security_policy;  // ".html" answers only
};

// Looks the request path up with the fallback chain (path, path + ".html",
// path + "/index.html", "/index.html"); nothing when even the page is missing.
std::optional<ServedAsset> serve_asset(const AssetStore& store, std::string_view request_path,
                                       std::string_view content_security_policy);

}  // namespace vyx::assets
