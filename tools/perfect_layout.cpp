/*
 * Searches seeds for a hash-and-displace layout. Each seed hashes every key, groups the keys into
 * buckets, then places the buckets from largest to smallest. Each bucket gets the first (mul, add)
 * displacement that sends all its members to free, distinct slots. A bucket with no such
 * displacement abandons the seed, and the next seed is tried, up to kSeedAttempts.
 */
#include "perfect_layout.h"

#include <algorithm>
#include <numeric>

namespace vyx::tools {
namespace {

using assets::detail::Displacement;
using assets::detail::KeyHash;

constexpr std::uint64_t kSeedAttempts = 4096;

std::optional<PerfectLayout> try_seed(const std::vector<std::string>& keys, std::uint64_t seed,
                                      std::size_t slot_count, std::size_t bucket_count) {
  std::vector<KeyHash> hashes;
  hashes.reserve(keys.size());
  for (const std::string& k : keys) hashes.push_back(assets::detail::hash_key(k, seed));

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    buckets[assets::detail::bucket_of(hashes[i], bucket_count)].push_back(i);
  }
  // Largest buckets first, while the table is still empty; ties by bucket number.
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  PerfectLayout layout;
  layout.seed = seed;
  layout.displacements.assign(bucket_count, Displacement{});
  layout.slots.assign(slot_count, std::nullopt);
  std::vector<std::size_t> chosen;
  for (std::size_t b : order) {
    const std::vector<std::size_t>& members = buckets[b];
    // Buckets are sorted largest first, so the first empty one means all later ones are empty too;
    // their displacements stay default.
    if (members.empty()) break;
    bool placed = false;
    for (std::uint32_t mul = 0; mul < slot_count && !placed; ++mul) {
      for (std::uint32_t add = 0; add < slot_count && !placed; ++add) {
        const Displacement d{mul, add};
        chosen.clear();
        for (std::size_t key : members) {
          const std::size_t s = assets::detail::slot_of(hashes[key], d, slot_count);
          // A slot already taken by an earlier bucket, or by another member of this bucket,
          // rejects the displacement; duplicate keys hash alike, so they always collide here and
          // no seed succeeds.
          if (layout.slots[s] || std::find(chosen.begin(), chosen.end(), s) != chosen.end()) {
            break;
          }
          chosen.push_back(s);
        }
        if (chosen.size() != members.size()) continue;
        // Slots hold indices into keys, not the keys themselves.
        for (std::size_t i = 0; i < members.size(); ++i) layout.slots[chosen[i]] = members[i];
        layout.displacements[b] = d;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

std::optional<PerfectLayout> build_perfect_layout(const std::vector<std::string>& keys) {
  // A load of 0.8 and about three keys a bucket keep the search short.
  const std::size_t slot_count = std::max<std::size_t>(1, keys.size() + keys.size() / 4);
  const std::size_t bucket_count = std::max<std::size_t>(1, (keys.size() + 2) / 3);
  for (std::uint64_t seed = 0; seed < kSeedAttempts; ++seed) {
    if (auto layout = try_seed(keys, seed, slot_count, bucket_count)) return layout;
  }
  return std::nullopt;
}

}  // namespace vyx::tools
