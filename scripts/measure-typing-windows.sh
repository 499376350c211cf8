#!/usr/bin/env bash
# The typist's pause on Windows, under Wine with the test run's private X
# server and prefix (benchmarks/windows/typing_pause_measure.cpp): one 3 ms
# pause by each way of sleeping, and 100 characters typed with the old pause
# and with the precise one. Wine's sleeps follow the host's clock, not the
# 15.6 ms system timer of Windows, so the gap seen here is smaller than on
# Windows itself. Figures from a busy machine say little: run it when
# `uptime` shows a low load; the load is printed first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh windows >/dev/null
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
scripts/wine-tests.sh build/windows --run build/windows/benchmarks/windows/tavik_typing_pause_measure.exe "$@"
