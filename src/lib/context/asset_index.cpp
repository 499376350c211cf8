#include "lib/context/asset_index.h"

#include <algorithm>

namespace tavik {

std::optional<AssetIndex> build_asset_index(const std::vector<std::string_view>& keys) {
  // Slots store entry numbers as int16_t, whose largest value, 32767, stays above the limit of
  // 30000.
  if (keys.size() > 30000) return std::nullopt;
  std::vector<std::string_view> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  // Two equal keys would hash alike under every displacement, so no placement could exist; they
  // are rejected before any placement is tried.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;

  AssetIndex index;
  // There are 1.25 slots per key and about four keys per bucket: 100 keys give 125 slots and (100
  // + 3) / 4 = 25 buckets.
  size_t slot_count = std::max<size_t>(1, keys.size() + keys.size() / 4);
  size_t bucket_count = std::max<size_t>(1, (keys.size() + 3) / 4);
  std::vector<std::vector<size_t>> buckets(bucket_count);
  for (size_t i = 0; i < keys.size(); ++i) buckets[asset_key_hash(keys[i], index.seed) % bucket_count].push_back(i);
  std::vector<size_t> order(bucket_count);
  for (size_t b = 0; b < bucket_count; ++b) order[b] = b;
  // The fullest buckets first, while most slots are free.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

  index.displacements.assign(bucket_count, 0);
  index.slots.assign(slot_count, kEmptySlot);
  for (size_t b : order) {
    if (buckets[b].empty()) continue;
    bool placed = false;
    // Displacement d seeds the second hash with d + 1, the same way asset_index_slot reads it
    // back.
    for (uint32_t d = 0; d < 10'000'000 && !placed; ++d) {
      std::vector<size_t> taken;
      for (size_t i : buckets[b]) {
        size_t slot = asset_key_hash(keys[i], uint64_t{d} + 1) % slot_count;
        // This d is abandoned when a key lands on a filled slot or on a slot already taken by
        // another key of the same bucket.
        if (index.slots[slot] != kEmptySlot || std::find(taken.begin(), taken.end(), slot) != taken.end()) break;
        taken.push_back(slot);
      }
      if (taken.size() != buckets[b].size()) continue;
      for (size_t k = 0; k < taken.size(); ++k) index.slots[taken[k]] = static_cast<int16_t>(buckets[b][k]);
      index.displacements[b] = d;
      placed = true;
    }
    // The build gives up after ten million displacements have failed for a single bucket.
    if (!placed) return std::nullopt;
  }
  return index;
}

}  // namespace tavik
