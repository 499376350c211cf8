// Reading and writing the settings record.
#include <benchmark/benchmark.h>

#include "settings/record_json.h"

namespace {

// Times one write of the settings to JSON text and one reading of that text back, per iteration.
void BM_SettingsRoundTrip(benchmark::State& state) {
  tavik::Settings s = tavik::Settings::defaults();
  s.language = "de";
  for (auto _ : state) {
    auto text = tavik::settings_to_json(s);
    auto back = tavik::settings_from_json(text);
    // Marks the parsed result as used so the compiler cannot drop the read.
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_SettingsRoundTrip);

}  // namespace
