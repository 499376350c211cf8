#!/usr/bin/env bash
# Measures the first command as a newcomer meets it: a fresh clone of a
# revision (HEAD by default) in a temporary folder, scripts/try.sh run there
# on a private display, session bus and PulseAudio, timed from its start to
# the welcome window; then Ctrl+C. Prints the wall time, the build steps and
# executables the build made, the lines the script printed, its exit status
# and the load average before and after:
#   scripts/measure-try.sh [REVISION]
# TAVIK_BUILD_JOBS (default 3) is passed on; the system's packages and npm's
# own cache are the machine's. The clone and the log stay in MEASURE_DIR
# (default a new folder under /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-desktop.sh
rev=$(git rev-parse "${1:-HEAD}^{commit}")
dir=${MEASURE_DIR:-$(mktemp -d /tmp/tavik-measure-try.XXXXXX)}
mkdir -p "$dir"
clone=$dir/clone
rm -rf "$clone"
git clone -q --no-local "$PWD" "$clone"
git -C "$clone" checkout -q --detach "$rev"
export TAVIK_BUILD_JOBS=${TAVIK_BUILD_JOBS:-3}

xvfb_pid= bus_pid= pulse_pid= try_pid=
cleanup() {
  set +e
  for pid in $try_pid $pulse_pid $bus_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

start_private_desktop "$dir"
mkdir -p "$dir/run" "$dir/tmp" && chmod 700 "$dir/run"
printf '%s\n' "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/run/pulse" \
  "load-module module-null-sink sink_name=speaker" "load-module module-remap-source source_name=mic \
master=speaker.monitor channels=1 channel_map=mono" "set-default-source mic" >"$dir/pulse.pa"
pulseaudio -n -F "$dir/pulse.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no >/dev/null 2>&1 &
pulse_pid=$!
export PULSE_SERVER=unix:$dir/run/pulse XDG_RUNTIME_DIR=$dir/run TMPDIR=$dir/tmp
# WebKit's sandbox cannot start as root in a container.
[[ $(id -u) -eq 0 ]] && export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "measuring $rev with TAVIK_BUILD_JOBS=$TAVIK_BUILD_JOBS in $clone; load $load_before"
start=$(date +%s%N)
setsid "$clone/scripts/try.sh" </dev/null >"$dir/try.log" 2>&1 &
try_pid=$!
seen=
while kill -0 "$try_pid" 2>/dev/null; do
  if xdotool search --onlyvisible --name '^Welcome to Tavik$' >/dev/null 2>&1; then seen=1; break; fi
  sleep 0.2
done
end=$(date +%s%N)
lines=$(wc -l <"$dir/try.log")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
code=none
if [[ -n $seen ]]; then
  kill -INT -- "-$try_pid"
  set +e
  wait "$try_pid"
  code=$?
  set -e
fi
try_pid=

build=$clone/build/release
# One line per output in .ninja_log; an edge with several outputs shares its command hash.
steps=$(awk 'NR > 1 { print $5 }' "$build/.ninja_log" 2>/dev/null | sort -u | wc -l)
executables=0
while IFS= read -r -d '' f; do
  [[ $(head -c 4 "$f" | od -An -c | tr -d ' ') == 177ELF ]] && ((executables += 1))
done < <(find "$build" -path '*/CMakeFiles' -prune -o -type f -perm -u+x ! -name '*.so*' -print0)
{
  echo "revision $rev, TAVIK_BUILD_JOBS=$TAVIK_BUILD_JOBS"
  if [[ -n $seen ]]; then
    awk -v ns=$((end - start)) 'BEGIN { printf "welcome window after %.1f s\n", ns / 1e9 }'
  else
    echo "no welcome window: the script ended first (see $dir/try.log)"
  fi
  echo "build steps $steps, executables $executables"
  echo "brotli source fetched: $([[ -d $clone/build/deps/brotli ]] && echo yes || echo no)"
  echo "lines printed up to the window: $lines"
  echo "exit status after Ctrl+C: $code"
  echo "load average before $load_before, after $load_after"
} | tee "$dir/result.txt"
