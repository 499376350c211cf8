#!/usr/bin/env bash
# Tries Tavik in one command: installs what is missing, builds the program,
# starts the local test server on a free loopback port and Tavik in a
# throwaway profile pointed at it, so that the welcome flow opens; sign in
# with the account printed below and dictate into its box. Ctrl+C, or "Quit
# Tavik" in the tray menu, stops both and removes the profile; either ends
# the script with status 0.
#
# Nothing of the user's own Tavik is touched: the profile has its own
# configuration, data, cache and runtime folders. A Tavik of the user's that
# runs would hear the same push-to-talk key and type too, so the script
# stops at once when one holds its single-instance lock (in the runtime
# folder, or the cache folder's fallback for it); a lock file that no process
# holds is a crashed one's and keeps nothing out. The sound server and the
# session bus stay the user's, named explicitly since they are found through
# the runtime folder by default.
#
# TAVIK_TRY_PROGRAM names a built tavik to start instead of building one;
# TAVIK_BUILD_DIR names the build folder to build and start it in.
set -euo pipefail
cd "$(dirname "$0")/.."
# A stop by the user ends the script with status 0, whether the signal
# reaches it before or after Tavik has ended.
trap 'exit 0' INT TERM

identifier=com.tavik.desktop
for dir in "${XDG_RUNTIME_DIR:-/run/user/$(id -u)}" "${XDG_CACHE_HOME:-${HOME:-}/.cache}/$identifier/runtime"; do
  lock=$dir/$identifier.lock
  [[ -f $lock ]] || continue
  # A shared lock is refused while the running Tavik holds its exclusive one.
  held=0
  flock --nonblock --shared --conflict-exit-code 75 "$lock" true 2>/dev/null || held=$?
  if ((held == 75)); then
    echo "Tavik is already running: quit it from its tray menu first" >&2
    exit 1
  fi
done

program=${TAVIK_TRY_PROGRAM:-}
if [[ -z $program ]]; then
  scripts/install-and-build.sh
  # Where the build put it, which TAVIK_BUILD_DIR may name (as build.sh takes it).
  build_dir=${TAVIK_BUILD_DIR:-build/release}
  [[ $build_dir == /* ]] || build_dir=$PWD/$build_dir
  program=$build_dir/tavik
fi

user_runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
if [[ -z ${PULSE_SERVER:-} && -S $user_runtime/pulse/native ]]; then
  export PULSE_SERVER=unix:$user_runtime/pulse/native
fi
# Its cookie too, which libpulse looks for under the configuration folder.
cookie=${XDG_CONFIG_HOME:-$HOME/.config}/pulse/cookie
if [[ -z ${PULSE_COOKIE:-} && -f $cookie ]]; then
  export PULSE_COOKIE=$cookie
fi
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} && -S $user_runtime/bus ]]; then
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$user_runtime/bus
fi
if [[ -n ${WAYLAND_DISPLAY:-} && $WAYLAND_DISPLAY != /* ]]; then
  export WAYLAND_DISPLAY=$user_runtime/$WAYLAND_DISPLAY
fi

profile=
server_pid=
tavik_pid=
stop() {
  local code=$?
  set +e
  trap - INT TERM
  for pid in $tavik_pid $server_pid; do kill "$pid" 2>/dev/null; done
  for pid in $tavik_pid $server_pid; do wait "$pid" 2>/dev/null; done
  rm -rf "$profile"
  exit "$code"
}
trap stop EXIT
profile=$(mktemp -d "${TMPDIR:-/tmp}/tavik-try.XXXXXX")

mkdir -p "$profile"/{config/com.tavik.desktop,data,cache,state,run}
chmod 700 "$profile/run"

# The server's first line is its port.
: >"$profile/port"
/usr/bin/python3 tests/e2e/tavik_test_server.py --port 0 >"$profile/port" &
server_pid=$!
port=
for _ in $(seq 200); do
  read -r port <"$profile/port" || true
  [[ -n $port ]] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "the local test server did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -n $port ]] || { echo "the local test server did not answer" >&2; exit 1; }
server=http://127.0.0.1:$port
printf '{"backend_url": "%s"}\n' "$server" >"$profile/config/com.tavik.desktop/settings.json"

cat <<EOF
Tavik against the local test server at $server
  Sign in with the e-mail tester@tavik.example and the password let-me-in.
  Then hold Right Ctrl and say one of the sentences the server knows:
$(sed -n 's/^public <sentence> = */|/; /^ *|/{s/^ *| *//; s/;$//; s/^/    /; p}' tests/e2e/sentences.jsgf)
  Ctrl+C or "Quit Tavik" stops Tavik and the server.
Throwaway profile: $profile
EOF

XDG_CONFIG_HOME=$profile/config XDG_DATA_HOME=$profile/data XDG_CACHE_HOME=$profile/cache \
  XDG_STATE_HOME=$profile/state XDG_RUNTIME_DIR=$profile/run "$program" &
tavik_pid=$!
set +e
wait "$tavik_pid"
code=$?
tavik_pid=
exit "$code"
