#pragma once
// The front end as the executable carries it: each built file one Brotli
// stream (22-bit window) under its path key ("/index.html",
// "/assets/index-1a2b3c4d.js"), an exact-match index over the keys, and the
// script hash sources that the served pages' policy admits. The data is
// generated at build time from the front end's build output; it is constant
// and may be read from any thread at once.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

enum class CspHashKind { Script, Style };

struct CspHashSource {
  CspHashKind kind;
  std::string_view text;  // "'sha256-<Base64 of the digest>'"
};

struct AssetEntry {
  std::string_view key;
  std::span<const uint8_t> stored;  // one Brotli stream
};

// The hash sources kept for one HTML key.
struct PageHashes {
  std::string_view key;
  std::span<const CspHashSource> sources;
};

struct AssetTableData {
  std::span<const AssetEntry> entries;
  // The exact-match index, see lib/asset_index.h.
  uint64_t index_seed = 0;
  std::span<const uint32_t> index_displacements;
  std::span<const int16_t> index_slots;
  std::span<const CspHashSource> global_hashes;  // apply to every HTML file
  std::span<const PageHashes> page_hashes;
};

class AssetTable {
 public:
  explicit AssetTable(AssetTableData data) : data_(data) {}

  // The decoded bytes of the entry with exactly this key; nothing for an
  // unknown key or a stream that does not decode to its end. Decodes afresh
  // on every call.
  std::optional<std::string> get_asset(std::string_view key) const;
  // The global hash sources, then those kept for this HTML key.
  std::vector<CspHashSource> csp_hashes(std::string_view html_key) const;
  // Every entry in table order, with its stored bytes.
  std::span<const AssetEntry> asset_entries() const { return data_.entries; }

 private:
  const AssetEntry* find(std::string_view key) const;
  AssetTableData data_;
};

// Decodes one whole Brotli stream; nothing when it is damaged, cut short or
// followed by other bytes.
std::optional<std::string> decode_brotli(std::span<const uint8_t> stream);

// The table built into the program (generated).
const AssetTableData& embedded_asset_data();
inline AssetTable embedded_asset_table() { return AssetTable(embedded_asset_data()); }

}  // namespace tavik
