#!/usr/bin/env bash
# How quickly the pill shows at a press, over quick dictations through the
# real program in the release build (tests/e2e/pill_showings_e2e_itest.cpp):
# each press 200-400 ms after the pill hid, the screen read from the press
# on; the time until the pill is drawn in its new state, and any look at
# the last dictation's pill or a box around it. Without a compositor, then
# over xcompmgr; the first argument is the number of dictations (60).
# Figures from a busy machine say little: the load is printed before each part.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
load() { echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"; }
for compositor in "" 1; do
  load
  TAVIK_PILL_SHOWINGS=${1:-60} TAVIK_PILL_COMPOSITOR=$compositor build/release/tests/e2e/e2e_pill_showings \
    --gtest_also_run_disabled_tests --gtest_filter='*QuickDictations' | grep -E '^(over|without|  [0-9])|FAILED|Failure'
done
load
