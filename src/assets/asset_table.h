// The layout of a generated asset table and its perfect hash. Shared by the build-time embedding
// tool (which writes the table) and the store (which reads it); change both together.
//
// Each map is hash-and-displace: the key is hashed once; the hash picks a bucket, whose
// displacement pair picks the one candidate slot; the slot's key is then compared exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vyx::assets::detail {

struct Displacement {
  std::uint32_t mul = 0;
  std::uint32_t add = 0;
};

struct KeyHash {
  std::uint64_t bucket_part = 0;
  std::uint64_t slot_part = 0;
};

// FNV-1a over the key, then a splitmix64 finaliser so every bit of the result mixes.
constexpr std::uint64_t mix64(std::uint64_t h) noexcept {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

constexpr KeyHash hash_key(std::string_view key, std::uint64_t seed) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull ^ mix64(seed);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h = mix64(h);
  return KeyHash{h, mix64(h ^ 0x9e3779b97f4a7c15ull)};
}

constexpr std::size_t bucket_of(const KeyHash& h, std::size_t buckets) noexcept {
  return static_cast<std::size_t>(h.bucket_part % buckets);
}

// The slot for a hash under a bucket's displacement; `slots` > 0.
constexpr std::size_t slot_of(const KeyHash& h, Displacement d, std::size_t slots) noexcept {
  const std::uint64_t f1 = static_cast<std::uint32_t>(h.slot_part) % slots;
  const std::uint64_t f2 = (h.slot_part >> 32) % slots;
  return static_cast<std::size_t>((f1 + d.mul * f2 + d.add) % slots);
}

// A static map with a perfect hash. An empty slot has `used` false.
template <class Slot>
struct PerfectMap {
  std::uint64_t seed = 0;
  std::span<const Displacement> displacements;  // one per bucket, at least one
  std::span<const Slot> slots;                  // at least one

  // The one slot that may hold `key`, when it does hold it.
  constexpr const Slot* find(std::string_view key) const noexcept {
    if (displacements.empty() || slots.empty()) return nullptr;
    const KeyHash h = hash_key(key, seed);
    const Slot& s =
        slots[slot_of(h, displacements[bucket_of(h, displacements.size())], slots.size())];
    return s.used && s.key == key ? &s : nullptr;
  }
};

struct AssetSlot {
  std::string_view key;                // "/" + path in the page folder, forward slashes
  std::span<const std::uint8_t> data;  // raw brotli stream
  std::size_t size = 0;                // uncompressed size, reserved up front
  bool used = false;
};

struct PageHashSlot {
  std::string_view key;                      // path of an HTML asset
  std::span<const std::string_view> hashes;  // its inline scripts' hash sources
  bool used = false;
};

struct AssetTable {
  PerfectMap<AssetSlot> assets;
  std::span<const std::string_view> script_hashes;  // ascending text order
  PerfectMap<PageHashSlot> pages;
};

}  // namespace vyx::assets::detail
