#!/usr/bin/env bash
# How often each sentence the local test server lists is typed exactly
# through the real program (release build) on a private desktop, spoken in
# espeak-ng's default voice after 0.3 to 1.2 s of the hold from the press:
# TRIES tries of each (20), once as the machine is and once with CORES more
# busy loops (6); typed into a GTK entry, or with "welcome" into the welcome
# window's try box after a sign-in there. The clips the program sent are kept
# in build/sentence-clips/{as-is,busy}.
#   scripts/measure-sentences.sh [TRIES] [CORES] [entry|welcome]
set -euo pipefail
cd "$(dirname "$0")/.."
tries=${1:-20}
cores=${2:-6}
into=${3:-entry}
scripts/build.sh release >/dev/null
load=()
stop() {
  local code=$?
  set +e
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${load[@]}"; do wait "$pid" 2>/dev/null; done
  exit "$code"
}
trap stop EXIT
trap 'exit 130' INT TERM

measure() {
  rm -rf "build/sentence-clips/$1"
  echo "== $1; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  TAVIK_SENTENCE_INTO=$into TAVIK_SENTENCE_TRIES=$tries TAVIK_SENTENCE_CLIPS=$PWD/build/sentence-clips/$1 \
    build/release/tests/e2e/e2e_dictation --gtest_also_run_disabled_tests \
    --gtest_filter='*MeasureEachSentenceTypedExactly' | grep -E '^(sentence|  clip)|FAILED'
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
}
measure as-is
for ((i = 0; i < cores; ++i)); do
  (while :; do :; done) &
  load+=($!)
done
measure busy
