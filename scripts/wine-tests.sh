#!/usr/bin/env bash
# Runs the tests of a Windows build under Wine: usage
#   scripts/wine-tests.sh BUILD_DIR [ctest arguments...]
#   scripts/wine-tests.sh BUILD_DIR --run PROGRAM.exe [arguments...]
# (the second runs one program of the build, a measurement, in place of ctest).
# Starts a private X server (with Wine's virtual desktop, which takes the X
# keyboard focus, so keys pressed on the X server reach the keyboard hook), a
# private PulseAudio whose default source "mic" hears what is played into the
# sink "feed", a private Wine prefix (made once, kept in BUILD_DIR) and one
# persistent, warmed-up wineserver, then ctest; stops all of them by pid.
#
# Each test sees DISPLAY, PULSE_SERVER, WINEPREFIX, WINEDEBUG, TMPDIR and
# TAVIK_WINE_DESKTOP=1.
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 BUILD_DIR [ctest arguments...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
keeper=$build/tests/support/tavik_wine_keeper.exe
if [[ ! -f $keeper ]]; then
  echo "$keeper is missing: build the Windows configuration with its tests first" >&2
  exit 2
fi

state=$build/wine-state
run=$state/run
rm -rf "$run"
mkdir -p "$state" "$run/tmp" "$run/pulse/home" "$run/pulse/runtime"
chmod 700 "$run/pulse/runtime"
start=$SECONDS
say() { echo "[wine-tests $((SECONDS - start)) s] $*"; }

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=$state/prefix
export WINEARCH=win64
# No error/fixme noise; note that this also hides "DLL not found" (exit code 53).
export WINEDEBUG=-all
# No Mono or Gecko installers, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The wineserver's socket lives under TMPDIR: every Wine command of the run
# must see the same one.
export TMPDIR=$run/tmp

pids=()
keeper_pid=
cleanup() {
  local code=$?
  set +e
  [[ -n $keeper_pid ]] && kill "$keeper_pid" 2>/dev/null
  "$wineserver" -k 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$run"
  exit "$code"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The X server; -noreset so that a client leaving never resets it under the
# next one.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$run/display" >"$run/xvfb.log" 2>&1 &
pids+=($!)
display_number=
for _ in $(seq 200); do
  display_number=$(head -n1 "$run/display" 2>/dev/null || true)
  [[ -n $display_number ]] && break
  sleep 0.1
done
if [[ -z $display_number ]]; then
  echo "Xvfb did not start:" >&2
  cat "$run/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$display_number
say "Xvfb on $DISPLAY"

# The sound server: a live silent source looped into the sink keeps the
# monitor (and so the microphone) delivering even while nothing plays.
pulse=$run/pulse
cat >"$pulse/default.pa" <<EOF
load-module module-native-protocol-unix socket=$pulse/runtime/native auth-anonymous=1
load-module module-null-sink sink_name=feed
load-module module-null-source source_name=silence
load-module module-loopback source=silence sink=feed source_dont_move=true sink_dont_move=true latency_msec=20
load-module module-remap-source master=feed.monitor source_name=mic format=s16le rate=16000 channels=1 channel_map=mono
set-default-sink feed
set-default-source mic
EOF
printf 'autospawn = no\nenable-shm = no\n' >"$pulse/client.conf"
HOME=$pulse/home XDG_RUNTIME_DIR=$pulse/runtime PULSE_CLIENTCONFIG=$pulse/client.conf \
  pulseaudio -n -F "$pulse/default.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --use-pid-file=no --log-target=file:"$pulse/log" &
pids+=($!)
export PULSE_SERVER=unix:$pulse/runtime/native
export PULSE_CLIENTCONFIG=$pulse/client.conf
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; cat "$pulse/log" >&2; exit 1; }
say "PulseAudio up"

# Wine now and then fails to start a process at all ("failed to map the
# shared user data"), which the quiet WINEDEBUG above hides: each step of the
# set-up runs with Wine's errors in its log, and one that fails is started
# again, twice at most, then fails the run with its log shown.
setup_log=$run/setup.log
again() {
  local what=$1 try
  shift
  for try in 1 2 3; do
    if WINEDEBUG=err+all,fixme-all "$@" </dev/null >>"$setup_log" 2>&1; then
      return 0
    fi
    say "$what failed (try $try of 3)"
  done
  echo "$what failed three times; its log:" >&2
  cat "$setup_log" >&2
  exit 1
}

# The prefix, made once without a display (with one, Wine shows its update
# window and takes three times as long). No crash dialog: a crash would
# otherwise wait in the debugger for ever. The virtual desktop gives Wine's
# windows the X keyboard focus. A try that failed part of the way leaves a
# prefix that is not to be trusted: each starts from none.
make_prefix() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  DISPLAY= "$wine" wineboot -i &&
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
    "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f &&
    "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f &&
    "$wineserver" -w
}
if [[ ! -f $WINEPREFIX/.tavik-ready ]]; then
  again "making the Wine prefix" make_prefix
  touch "$WINEPREFIX/.tavik-ready"
  say "Wine prefix made"
fi
export TAVIK_WINE_DESKTOP=1

# One persistent server, with its services started on /dev/null: services
# started by a test would inherit ctest's pipes and keep them open.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -p
again "starting Wine's services" "$wine" wineboot
"$wine" "$keeper" </dev/null >/dev/null 2>&1 &
keeper_pid=$!
for _ in $(seq 200); do
  xdotool search --name 'Wine desktop' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --name 'Wine desktop' >/dev/null 2>&1 || { echo "Wine's desktop did not appear" >&2; exit 1; }
say "wineserver, services and desktop up"

set +e
if [[ ${1:-} == --run ]]; then
  shift
  "$wine" "$@" </dev/null
  code=$?
  say "$(basename "$1") exit code $code"
else
  ctest --test-dir "$build" "$@"
  code=$?
  say "ctest exit code $code"
fi
set -e
exit "$code"
