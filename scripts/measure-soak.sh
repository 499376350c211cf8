#!/usr/bin/env bash
# A day of dictation in one run: the real program (release build) on a
# private display, session bus and PulseAudio against the local test server,
# dictation after dictation (press, a spoken sentence of about 1.5 s,
# release, the text typed into a focused window). After the 10th dictation
# and every 25th it prints what the program's whole process family holds
# (memory as distinct resident pages and as PSS, threads, descriptors, and
# each process's PSS), beside the same for two bare WebKitGTK pages that
# redraw as often over the same holds (tests/e2e/bare_page): the engine's
# share beside the program's. It ends
# with each family's growth from the 10th dictation to the last.
#   scripts/measure-soak.sh [dictations] [tavik executable]
# (default 300, about 3 s each; the executable defaults to this build's, give
# another build's to compare).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
export TAVIK_SOAK_DICTATIONS=${1:-300}
[[ -n ${2:-} ]] && export TAVIK_SOAK_PROGRAM=$(realpath "$2")
build/release/tests/e2e/e2e_dictation --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Soak' |
  grep --line-buffered -E '^(after|  |[0-9]+ dictations|tavik|bare page)|FAILED|Failure'
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
