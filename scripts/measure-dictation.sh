#!/usr/bin/env bash
# The dictation road, measured in the release build, each figure beside its
# peer in the same run:
#   - the microphone under a private PulseAudio (benchmarks/mic_measure.cpp):
#     key -> first audio block on the first press after start and on later
#     presses, beside a freshly started parecord, and how long the release's
#     stop keeps the caller; medians over 20 rounds (or the first argument);
#   - twenty dictations through the real program on a private desktop, from
#     its own log lines and the focused window's clock: microphone opened
#     after the key press; release -> first typed character beside upload and
#     recognition alone (curl posting each clip again right after its
#     dictation, same local test server), both also less the server's own
#     time for that request; CPU of the whole process family (the web views'
#     processes included) while the key is held with the pill shown, beside a
#     parecord capturing over the same stretches, and by thread; CPU use
#     while idle for 10 s;
#   - the pill alone (benchmarks/pill_measure.cpp): the same family's CPU
#     with the indicator shown, first without a level, then with the same
#     level every 33 ms (silence), then with a speech-like one, 10 s each
#     over 3 rounds, beside the bare WebKitGTK page drawing the same pill
#     and stepping its beak in each drawing over the same rounds, with the
#     pill's ratio to each, and by thread;
#   - typing (benchmarks/typing_bench.cpp): the sender's own time per
#     character beyond the pause between characters (wall time, and the
#     thread's CPU time in it), median of 20 runs; and the typist's whole
#     time per character, 3 ms pause included, median of 5 runs of 10 texts.
# Figures from a busy machine say little: run it when `uptime` shows a low
# load; the load is printed before each part.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
load() { echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"; }
load
build/release/benchmarks/tavik_mic_measure "${1:-20}"
load
build/release/tests/e2e/e2e_dictation --gtest_also_run_disabled_tests \
  --gtest_filter='*MeasureTwentyDictations' | grep -E '^(microphone|typed|voice|held|idle|release|upload)|FAILED'
load
build/release/benchmarks/tavik_pill_measure 10
load
build/release/benchmarks/bench_typing --benchmark_filter=BM_SendCost --benchmark_repetitions=20 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'BM_SendCost.*_(median|mean) '
build/release/benchmarks/bench_typing --benchmark_filter=BM_TypeText --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'BM_TypeText.*_median '
load
