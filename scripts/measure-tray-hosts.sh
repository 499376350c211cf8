#!/usr/bin/env bash
# Counts the real program's tray icons beside real tray hosts from Debian
# (scripts/packages/tray-tests.txt), as users' desktops start them:
#   scripts/measure-tray-hosts.sh [--runs N] [--busy CORES] [--hosts "trayer tint2 ..."]
#                                 [--arrangements "first together after term kill"]
# For each host and arrangement, N times (default 20): the host already
# running ("first"), started at the same instant as Tavik ("together") or
# 0-500 ms after it ("after"), or running and then killed with TERM or KILL
# and started again while Tavik runs ("term", "kill"). Each time it waits
# (bounded, 30 s) for exactly one icon: one item the StatusNotifier watcher
# holds and no legacy icon, or one legacy XEmbed icon docked and no other
# legacy window; and counts the warning lines in Tavik's output. CORES busy
# loops (default 0) run all the while. Prints one line per run and a table
# host x arrangement: runs with one icon / runs, and warning lines. Logs stay
# in the folder named at the end. Needs build/release (tavik and
# tests/platform/linux/tavik_tray_icon_count_tool).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-desktop.sh

runs=20
busy=0
hosts="trayer tint2 lxpanel gtk-sni-tray xfce4-panel"
arrangements="first together after term kill"
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --hosts) hosts=$2; shift 2 ;;
    --arrangements) arrangements=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--busy CORES] [--hosts LIST] [--arrangements LIST]" >&2; exit 2 ;;
  esac
done
program=$PWD/build/release/tavik
count_tool=$PWD/build/release/tests/platform/linux/tavik_tray_icon_count_tool
[[ -x $program && -x $count_tool ]] || { echo "build release first (scripts/build.sh release)" >&2; exit 1; }

logs=$(mktemp -d "${TMPDIR:-/tmp}/tavik-tray-hosts.XXXXXX")
load=()
xvfb_pid=
bus_pid=
host_pid=
tavik_pid=
stop_pid() {
  local pid=$1 signal=${2:-TERM}
  [[ -n $pid ]] || return 0
  kill -"$signal" "$pid" 2>/dev/null || true
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# Between runs the host is killed: tint2 takes 13 s to end after a TERM.
stop_desktop() {
  stop_pid "$tavik_pid"; tavik_pid=
  stop_pid "$host_pid" KILL; host_pid=
  stop_pid "$bus_pid"; bus_pid=
  stop_pid "$xvfb_pid"; xvfb_pid=
}
stop() {
  local code=$?
  set +e
  stop_desktop
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${load[@]}"; do wait "$pid" 2>/dev/null; done
  echo "logs: $logs"
  exit "$code"
}
trap stop EXIT
for ((i = 0; i < busy; i++)); do
  (while :; do :; done) &
  load+=($!)
done

kind_of() {
  case "$1" in
    trayer | tint2 | lxpanel) echo xembed ;;
    gtk-sni-tray) echo sni ;;
    xfce4-panel) echo both ;;
  esac
}

# The hosts' configuration, the same as the tray hosts test's.
write_configs() {
  cp -R tests/platform/linux/tray_host_home/. "$1/"
}

start_host() {
  local host=$1 home=$2
  case "$host" in
    trayer) trayer --edge top --widthtype pixel --width 200 >>"$logs/$host.log" 2>&1 & ;;
    tint2) tint2 -c "$home/tint2rc" >>"$logs/$host.log" 2>&1 & ;;
    lxpanel) lxpanel --profile tavik >>"$logs/$host.log" 2>&1 & ;;
    gtk-sni-tray) gtk-sni-tray-standalone --watcher >>"$logs/$host.log" 2>&1 & ;;
    xfce4-panel) xfce4-panel --disable-wm-check >>"$logs/$host.log" 2>&1 & ;;
  esac
  host_pid=$!
}

# items docked legacy tray watcher
count() { "$count_tool"; }
host_ready() {
  local c
  read -r -a c <<<"$(count)"
  case "$(kind_of "$1")" in
    xembed) ((c[3] == 1)) ;;
    sni) ((c[4] == 1)) ;;
    both) ((c[3] == 1 && c[4] == 1)) ;;
  esac
}
host_gone() { local c; read -r -a c <<<"$(count)"; ((c[3] == 0 && c[4] == 0)); }
one_icon() {
  local c
  read -r -a c <<<"$(count)"
  if [[ $(kind_of "$1") == xembed ]]; then ((c[0] == 0 && c[1] == 1 && c[2] == 1)); else ((c[0] == 1 && c[2] == 0)); fi
}
# Waits up to 30 s for the condition.
wait_for() {
  local deadline=$((SECONDS + 30))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

declare -A ok warnings
run=0
for host in $hosts; do
  for arrangement in $arrangements; do
    ok[$host/$arrangement]=0
    warnings[$host/$arrangement]=0
    for ((n = 1; n <= runs; n++)); do
      run=$((run + 1))
      began=$SECONDS
      work=$logs/run-$run
      home=$work/home
      mkdir -p "$home" "$work/run"
      chmod 700 "$work/run"
      write_configs "$home"
      # The bus starts xfconfd for xfce4-panel with its own environment.
      export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
        XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$work/run
      start_private_desktop "$work"
      result=ok
      if [[ $arrangement != together && $arrangement != after ]]; then
        start_host "$host" "$home"
        wait_for host_ready "$host" || result="host-not-ready"
      fi
      [[ $arrangement == together ]] && start_host "$host" "$home"
      "$program" >"$work/tavik.log" 2>&1 &
      tavik_pid=$!
      if [[ $arrangement == after ]]; then
        sleep "0.$(printf '%03d' $(((n * 97) % 501)))"
        start_host "$host" "$home"
      fi
      if [[ $result == ok ]] && ! wait_for one_icon "$host"; then result="start:$(count)"; fi
      if [[ $result == ok && ($arrangement == term || $arrangement == kill) ]]; then
        signal=TERM
        [[ $arrangement == kill ]] && signal=KILL
        stop_pid "$host_pid" "$signal"
        host_pid=
        wait_for host_gone || result="host-not-gone"
        start_host "$host" "$home"
        if [[ $result == ok ]] && ! wait_for one_icon "$host"; then result="restart:$(count)"; fi
      fi
      [[ $result == ok ]] && ok[$host/$arrangement]=$((ok[$host/$arrangement] + 1))
      stop_desktop
      w=$(grep -c -E ' (WARN|ERROR) ' "$work/tavik.log" || true)
      warnings[$host/$arrangement]=$((warnings[$host/$arrangement] + w))
      echo "$host $arrangement $n: $result, $w warning lines ($((SECONDS - began)) s)"
      if [[ $result != ok || $w != 0 ]]; then grep -E ' (WARN|ERROR) ' "$work/tavik.log" | sed 's/^/    /' || true; fi
      [[ $result == ok && $w == 0 ]] && rm -rf "$work"
    done
  done
done

echo
echo "one icon / runs, warning lines (busy cores: $busy)"
printf '%-14s' host
for arrangement in $arrangements; do printf '%-14s' "$arrangement"; done
echo
for host in $hosts; do
  printf '%-14s' "$host"
  for arrangement in $arrangements; do
    printf '%-14s' "${ok[$host/$arrangement]}/$runs,${warnings[$host/$arrangement]}w"
  done
  echo
done
