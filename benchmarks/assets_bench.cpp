// Serving the embedded front end: a request for the script decodes the whole
// file afresh. The front end's script is about 270 KB; the cases decode a
// script-like text of that size packed as the build packs it, and the
// program's own page and script through the whole request path.

#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <string>
#include <vector>

#include "lib/context/app_config.h"
#include "lib/context/asset_server.h"
#include "lib/context/asset_table.h"

namespace {

// Minified-looking code with the repetition of a real bundle, not of one line.
std::string script_like(size_t size) {
  std::string out;
  uint32_t x = 12345;
  const char* words[] = {"function", "return", "const",   "useState", "props",    "children", "className", "onClick",
                         "invoke",   "listen", "payload", "state",    "settings", "=>",       "null",      "undefined"};
  while (out.size() < size) {
    x = x * 1103515245 + 12345;
    out += words[(x >> 16) % 16];
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) inside the
    // operator+ of a literal and a temporary string.
    out += "(e";
    out += std::to_string((x >> 8) % 997);
    out += "){";
    if ((x >> 20) % 5 == 0) {
      out += '"';
      out += std::to_string(x);
      out += "\";";
    }
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> pack(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<uint8_t> out(size);
  BrotliEncoderCompress(11, 22, BROTLI_MODE_TEXT, text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

void DecodeScriptOf270KB(benchmark::State& state) {
  static const std::string text = script_like(269'349);
  static const std::vector<uint8_t> stored = pack(text);
  for (auto _ : state) {
    auto bytes = tavik::decode_brotli(stored);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["stored_bytes"] = static_cast<double>(stored.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(DecodeScriptOf270KB)->Unit(benchmark::kMillisecond);

void ServeEmbeddedFiles(benchmark::State& state) {
  tavik::AssetServer server(tavik::embedded_asset_table(), tavik::kContentSecurityPolicy);
  std::vector<std::string> keys;
  for (const auto& e : tavik::embedded_asset_table().asset_entries()) keys.emplace_back(e.key);
  keys.emplace_back("/");
  for (auto _ : state) {
    for (const auto& k : keys) {
      auto answer = server.serve(k);
      benchmark::DoNotOptimize(answer);
    }
  }
}
BENCHMARK(ServeEmbeddedFiles)->Unit(benchmark::kMicrosecond);

}  // namespace
