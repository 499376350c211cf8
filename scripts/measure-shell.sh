#!/usr/bin/env bash
# Measures the application shell under a private display and session bus:
# the time from process start to the first page loaded, and the memory (PSS
# of all its processes) with the hidden indicator alone and with the three
# windows open. Builds the release configuration first. Usage:
#   scripts/measure-shell.sh [runs]      (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-desktop.sh
runs=${1:-5}
scripts/build.sh release >/dev/null
bin=build/release/benchmarks/tavik_shell_measure

work=$(mktemp -d)
xvfb_pid= ; bus_pid=
cleanup() {
  [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_private_desktop "$work"

mkdir -p "$work/home" && chmod 700 "$work/home"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
  XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/home NO_AT_BRIDGE=1 GDK_BACKEND=x11
# WebKit's sandbox cannot start as root in a container.
[[ $(id -u) -eq 0 ]] && export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

for i in $(seq "$runs"); do
  echo "== run $i"
  TAVIK_MEASURE_T0=$(date +%s%N) "$bin"
done | tee "$work/out"
echo "== summary over $runs runs (median)"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "first page loaded: $(grep '^first page' "$work/out" | awk '{print $4}' | median) ms"
echo "pss, hidden indicator alone: $(grep '^pss with the hidden' "$work/out" | awk '{print $(NF-1)}' | median) MB"
echo "pss, three windows open: $(grep '^pss with the three' "$work/out" | awk '{print $(NF-1)}' | median) MB"
