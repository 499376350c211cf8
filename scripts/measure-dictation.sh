#!/usr/bin/env bash
# Twenty dictations through the real program on a private desktop, measured
# from its own log lines: microphone opened after the key press, typed after
# the release (local test server), and CPU use while idle for 10 s.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
build/release/tests/e2e/e2e_dictation --gtest_also_run_disabled_tests \
  --gtest_filter='*MeasureTwentyDictations' | grep -E '^(microphone|typed|voice|idle)|FAILED'
