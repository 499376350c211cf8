#include "audio/capture/capture_callback.h"

#include <cmath>

namespace tavik {

void LevelMeter::complete_window(LevelCell& cell) {
  const float rms = std::sqrt(sum_squares / static_cast<float>(frames));
  frames = 0;
  sum_squares = 0.0f;

  const float db = 20.0f * std::log10(rms);
  float level = 0.0f;
  // Silence (-infinity), NaN and anything under -100 dB measure nothing.
  if (std::isfinite(db) && db >= -100.0f) {
    floor_db = std::min(floor_db, db);
    window_min_db = std::min(window_min_db, db);
    if (++windows == 30) {
      // The background estimate rises only here, to the quietest recent window.
      floor_db = window_min_db;
      window_min_db = std::numeric_limits<float>::infinity();
      windows = 0;
    }
    peak_db = std::max(peak_db - 0.1f, db);
    level = (db - floor_db - 6.0f) / (std::max(peak_db - floor_db, 24.0f) - 6.0f);
    level = std::clamp(level, 0.0f, 1.0f);
  }
  smoothed = (level - smoothed) * 0.5f + smoothed;
  cell.store(smoothed);
}

}  // namespace tavik
