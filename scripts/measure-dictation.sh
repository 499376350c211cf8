#!/usr/bin/env bash
# The dictation road, measured in the release build, each figure beside its
# peer in the same run:
#   - the microphone under a private PulseAudio (benchmarks/mic_measure.cpp):
#     key -> first audio block on the first press after start and on later
#     presses, beside a freshly started parecord, and how long the release's
#     stop keeps the caller; medians over 20 rounds (or the first argument);
#   - twenty dictations through the real program on a private desktop, from
#     its own log lines and the focused window's clock: microphone opened
#     after the key press, release -> first typed character beside upload and
#     recognition alone (curl, same clips, same local test server), and CPU
#     use while idle for 10 s.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
build/release/benchmarks/tavik_mic_measure "${1:-20}"
build/release/tests/e2e/e2e_dictation --gtest_also_run_disabled_tests \
  --gtest_filter='*MeasureTwentyDictations' | grep -E '^(microphone|typed|voice|idle|release|upload)|FAILED'
