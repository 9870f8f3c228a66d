/*
 * Reads the generated table through its perfect-hash maps. get finds one slot and inflates its
 * brotli stream. iterate lists the raw streams of used slots. page_hashes joins the shared script
 * hashes with those of one page.
 */
#include "assets/asset_store.h"

#include "assets/brotli_decode.h"

namespace vyx::assets {

std::optional<std::string> AssetStore::get(std::string_view path) const {
  const detail::AssetSlot* slot = table_->assets.find(path);
  if (slot == nullptr) return std::nullopt;
  // The slot's size only reserves output; a damaged stream also gives nothing.
  return brotli_decompress(slot->data, slot->size);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetStore::iterate()
    const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(table_->assets.slots.size());
  for (const detail::AssetSlot& slot : table_->assets.slots) {
    // Unused slots are skipped, so the list can be shorter than the reserve.
    if (slot.used) out.emplace_back(slot.key, slot.data);
  }
  return out;
}

std::vector<std::string_view> AssetStore::page_hashes(std::string_view path) const {
  // Shared hashes come first, so an unknown page still gets them.
  std::vector<std::string_view> out(table_->script_hashes.begin(), table_->script_hashes.end());
  if (const detail::PageHashSlot* page = table_->pages.find(path)) {
    out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  }
  return out;
}

}  // namespace vyx::assets
