#!/usr/bin/env bash
# What the X typist's hold of the server (one per character) makes every
# other client wait while the long mixed text of the typing tests is typed
# (benchmarks/server_hold_measure.cpp): a timing client's round trips with
# no typing (the baseline) and while typing, its longest wait and
# percentiles, and the holds' own spans from the typist's trace; at rest and
# with six busy loops; the timing client at normal and at real-time
# priority, and with six busy loops the X server at real-time priority too
# (what is left over the baseline there is the typist's own share), also
# with every process in the typist's session (its busy loops then take the
# typist's share of the processors). Needs root for real-time priority.
#   scripts/measure-server-hold.sh [--rounds N]      (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3
[[ ${1:-} == --rounds ]] && rounds=$2
scripts/build.sh release >/dev/null
measure=build/release/benchmarks/tavik_server_hold_measure
for busy in 0 6; do
  "$measure" --rounds "$rounds" --busy "$busy" --timer plain
  "$measure" --rounds "$rounds" --busy "$busy" --timer rt
done
"$measure" --rounds "$rounds" --busy 6 --timer rt --server rt
"$measure" --rounds "$rounds" --busy 6 --timer rt --server rt --one-session
