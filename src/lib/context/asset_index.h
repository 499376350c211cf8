#pragma once
// The exact-match index over the asset keys, made when the program is built
// (hash and displace): a seeded hash picks a key's bucket, the bucket's own
// displacement seeds a second hash that sends each of its keys to a slot of
// its own. A lookup costs two hashes of the key and one key comparison.
// Shared by the build tool that makes the index and the program that reads it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavik {

inline constexpr int16_t kEmptySlot = -1;

// FNV-1a over the key, the seed mixed into its start.
constexpr uint64_t asset_key_hash(std::string_view key, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : key) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h ^ (h >> 29);
}

struct AssetIndex {
  uint64_t seed = 0;
  std::vector<uint32_t> displacements;  // per bucket
  std::vector<int16_t> slots;           // slot -> entry number, or kEmptySlot
};

// The slot a key would have; the caller compares the key found there.
inline size_t asset_index_slot(std::string_view key, uint64_t seed, const uint32_t* displacements, size_t buckets,
                               size_t slots) {
  uint32_t d = displacements[asset_key_hash(key, seed) % buckets];
  return asset_key_hash(key, uint64_t{d} + 1) % slots;
}

// Nothing when the keys repeat or there are too many for the slot numbers.
std::optional<AssetIndex> build_asset_index(const std::vector<std::string_view>& keys);

}  // namespace tavik
