/*
 * Looks up the front end's built files by exact key and decodes a file's Brotli stream on demand
 * into a freshly owned string. find hashes the key through the generated index to one candidate
 * slot and confirms it by comparing the stored key, so get_asset only decodes a real match.
 * csp_hashes joins the global hash sources with any kept for one HTML key.
 */
#include "lib/context/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "lib/context/asset_index.h"

namespace tavik {

namespace {
// Lets unique_ptr destroy the decoder state on every return path of decode_brotli.
struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
}  // namespace

std::optional<std::string> decode_brotli(std::span<const uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  // Text compresses about threefold; start at the stored length and grow.
  out.resize(std::max<size_t>(stream.size(), 64));
  size_t in_left = stream.size();
  const uint8_t* in = stream.data();
  size_t written = 0;
  for (;;) {
    size_t out_left = out.size() - written;
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + written;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &next_out, nullptr);
    // The decoder advances next_out and shrinks out_left, so the count written so far is recovered
    // from what is left.
    written = out.size() - out_left;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (in_left != 0) return std::nullopt;
      out.resize(written);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // Doubling keeps the number of passes logarithmic in the output size, and resize keeps the
      // bytes already written in place.
      out.resize(out.size() * 2);
      continue;
    }
    // Needs more input than there is, or an error: not a whole stream.
    return std::nullopt;
  }
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  if (data_.index_slots.empty() || data_.index_displacements.empty()) return nullptr;
  // The index yields one position; a negative slot or one past the entries gives nullptr instead
  // of reading out of range.
  int16_t slot = data_.index_slots[asset_index_slot(key, data_.index_seed, data_.index_displacements.data(),
                                                    data_.index_displacements.size(), data_.index_slots.size())];
  if (slot < 0 || static_cast<size_t>(slot) >= data_.entries.size()) return nullptr;
  const AssetEntry& entry = data_.entries[static_cast<size_t>(slot)];
  // Any key lands on some slot, so the stored key is compared to reject unknown keys that hash
  // onto an occupied one.
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> AssetTable::get_asset(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return decode_brotli(entry->stored);
}

std::vector<CspHashSource> AssetTable::csp_hashes(std::string_view html_key) const {
  // Global sources come first, then those of every page record whose key equals html_key, so
  // repeated page records add their sources twice.
  std::vector<CspHashSource> out(data_.global_hashes.begin(), data_.global_hashes.end());
  for (const PageHashes& page : data_.page_hashes) {
    if (page.key == html_key) out.insert(out.end(), page.sources.begin(), page.sources.end());
  }
  return out;
}

}  // namespace tavik
