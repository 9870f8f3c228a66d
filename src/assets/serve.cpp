/*
 * Resolves a request path to a stored asset by trying, in order, the path itself, the path plus
 * .html, the path's index.html, and finally /index.html, so an unknown route falls back to the
 * page. The first candidate the store has is typed by content_type_of. Only an .html hit gets the
 * given policy extended with that page's script hashes from the store.
 */
#include <array>
#include <string>

#include "assets/asset_store.h"
#include "assets/content_policy.h"
#include "assets/content_type.h"
#include "log/log.h"

namespace vyx::assets {

std::optional<ServedAsset> serve_asset(const AssetStore& store, std::string_view request_path,
                                       std::string_view content_security_policy) {
  // The query string is cut off before lookup. A path without '?' stays whole, since find yields
  // npos.
  const std::string_view path = request_path.substr(0, request_path.find('?'));

  // A route of the page that names no file ends at the page itself.
  const std::array<std::string, 4> candidates{std::string(path), std::string(path) + ".html",
                                              std::string(path) + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& candidate = candidates[i];
    std::optional<std::string> bytes = store.get(candidate);
    if (!bytes) {
      if (i + 1 < candidates.size()) {
        VYX_DEBUG(log::target::root, "varlık bulunamadı, sıradaki deneniyor",
                  log::quoted("path", candidate), log::quoted("next", candidates[i + 1]));
      } else {
        VYX_DEBUG(log::target::root, "varlık bulunamadı, sayfa da yok",
                  log::quoted("path", candidate));
      }
      continue;
    }

    ServedAsset served;
    served.path = candidate;
    served.content_type = std::string(content_type_of(candidate, *bytes));
    served.bytes = std::move(*bytes);
    if (candidate.ends_with(".html")) {
      const std::vector<std::string_view> hashes = store.page_hashes(candidate);
      served.content_security_policy = with_script_sources(content_security_policy, hashes);
    }
    return served;
  }
  return std::nullopt;
}

}  // namespace vyx::assets
