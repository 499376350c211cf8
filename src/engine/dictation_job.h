#pragma once
// A finished recording on its way to the worker.

#include <chrono>
#include <cstdint>
#include <vector>

namespace tavik {

struct DictationJob {
  std::vector<int16_t> samples;                       // mono, 16,000 Hz
  std::chrono::steady_clock::time_point released_at;  // when the release was handled
};

}  // namespace tavik
