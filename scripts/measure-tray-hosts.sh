#!/usr/bin/env bash
# Counts the real program's tray icons beside real tray hosts from Debian
# (scripts/packages/tray-tests.txt), as users' desktops start them:
#   scripts/measure-tray-hosts.sh [--runs N] [--busy CORES] [--parallel hosts|cells] [--hosts "trayer tint2 ..."]
#                                 [--arrangements "first together after term kill"]
# For each host and arrangement, N times (default 20): the host already
# running ("first"), started at the same instant as Tavik ("together") or
# 0-500 ms after it ("after"), or running and then killed with TERM or KILL
# and started again while Tavik runs ("term", "kill"). Each time it waits
# (bounded, 60 s) for exactly one icon: one item the StatusNotifier watcher
# holds and no legacy icon, or one legacy XEmbed icon docked and no other
# legacy window; reads the menu the item exports (its four entries), and
# counts the warning lines in Tavik's output (its WARN and ERROR lines, and
# any toolkit WARNING, CRITICAL or assertion printed past its logger). CORES
# busy loops (default 0) run all the while. --parallel hosts measures the
# hosts at once, one beside the other, and --parallel cells each host and
# arrangement at once, each on its own display, bus and HOME. The desktop
# is a bare Xvfb whose root says one desktop, as a window manager would (tint2
# waits 12-15 s for it as it starts and as it ends). Prints one line per run
# and a table host x arrangement: runs with one icon and the menu / runs,
# warning lines, and the load average at the start and end. Logs stay in the
# folder named at the end. Needs build/release (tavik and
# tests/platform/linux/tavik_tray_icon_count_tool).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-desktop.sh

runs=20
busy=0
parallel=
hosts="trayer tint2 lxpanel gtk-sni-tray xfce4-panel"
arrangements="first together after term kill"
logs=
inner=
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --hosts) hosts=$2; shift 2 ;;
    --arrangements) arrangements=$2; shift 2 ;;
    --logs) logs=$2; inner=1; shift 2 ;;  # (one host's part of a parallel run)
    *) echo "usage: $0 [--runs N] [--busy CORES] [--parallel hosts|cells] [--hosts LIST] [--arrangements LIST]" >&2
       exit 2 ;;
  esac
done
program=$PWD/build/release/tavik
count_tool=$PWD/build/release/tests/platform/linux/tavik_tray_icon_count_tool
[[ -x $program && -x $count_tool ]] || { echo "build release first (scripts/build.sh release)" >&2; exit 1; }
command -v xprop >/dev/null || { echo "xprop is missing (x11-utils)" >&2; exit 1; }

[[ -n $logs ]] || logs=$(mktemp -d "${TMPDIR:-/tmp}/tavik-tray-hosts.XXXXXX")
mkdir -p "$logs"
load=()
hosts_pids=()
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
# Between runs the host is killed: the arrangement is over.
stop_desktop() {
  stop_pid "$tavik_pid"; tavik_pid=
  stop_pid "$host_pid" KILL; host_pid=
  stop_pid "$bus_pid"; bus_pid=
  stop_pid "$xvfb_pid"; xvfb_pid=
}
stop() {
  local code=$?
  set +e
  for pid in "${hosts_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${hosts_pids[@]}"; do wait "$pid" 2>/dev/null; done
  stop_desktop
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${load[@]}"; do wait "$pid" 2>/dev/null; done
  [[ -z $inner ]] && echo "logs: $logs"
  exit "$code"
}
trap stop EXIT
trap 'exit 143' TERM INT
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
# Whether the host runs; one that ended by itself (gtk-sni-tray-standalone
# now and then stops on a pattern match failure as it starts, when its host
# asks its own watcher, just started, too early) is started again, at most
# 3 times a run, as the tray hosts test does.
host_ends=0
host_alive() {
  [[ -n $host_pid ]] || return 0
  local state
  state=$(awk '{print $3}' "/proc/$host_pid/stat" 2>/dev/null || echo gone)
  [[ $state != Z && $state != gone ]] && return 0
  wait "$host_pid" 2>/dev/null || true
  ((++host_ends <= 3)) || return 1
  start_host "$current_host" "$home"
}
# The condition, once the host is seen alive (or started again).
alive_and() { host_alive && "$@"; }
# Waits up to 60 s for the condition (a Tavik that starts 25 at a time beside
# six busy loops took more than 30 s to show its icon at load 100).
wait_for() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

loadavg() { cut -d' ' -f1 /proc/loadavg; }
expected_menu=$'Hold Right Ctrl to talk (disabled)\n---\nSettings\u2026\nQuit Tavik'
menu_ok() { [[ $("$count_tool" --menu) == "$expected_menu" ]]; }
# What counts as a warning in Tavik's output: its own WARN and ERROR lines
# (toolkit messages go through its logger as warnings) and any toolkit line
# printed past the logger.
warning_pattern=' (WARN|ERROR) |-WARNING|-CRITICAL|assertion|WARNING \*\*|CRITICAL \*\*'

if [[ -n $parallel ]]; then
  # One measuring process a host (or a host and arrangement), each on its own
  # display, bus and HOME; the busy loops above run beside them all.
  parts=()
  for host in $hosts; do
    if [[ $parallel == cells ]]; then
      for arrangement in $arrangements; do parts+=("$host/$arrangement"); done
    else
      parts+=("$host/$arrangements")
    fi
  done
  # (Short folder names: the program's socket path in them has a limit.)
  for part in "${parts[@]}"; do
    name=${part%%/*}
    [[ $parallel == cells ]] && name=${part//\//-}
    "$0" --runs "$runs" --hosts "${part%%/*}" --arrangements "${part#*/}" --logs "$logs/$name" >"$logs/$name.out" 2>&1 &
    hosts_pids+=($!)
  done
  for pid in "${hosts_pids[@]}"; do wait "$pid" || true; done
  hosts_pids=()
  cat "$logs"/*/runs.txt >"$logs/runs.txt"
  for part in "${parts[@]}"; do
    name=${part%%/*}
    [[ $parallel == cells ]] && name=${part//\//-}
    grep -v -e '^[a-z0-9-]* [a-z]* [0-9]*: ok, 0 warning lines, 0 at' -e ' Killed ' "$logs/$name.out" | sed "s/^/[$name] /" || true
  done
else
  run=0
  for host in $hosts; do
    for arrangement in $arrangements; do
      for ((n = 1; n <= runs; n++)); do
        run=$((run + 1))
        began=$SECONDS
        load_before=$(loadavg)
        work=$logs/$host-$arrangement-$n
        home=$work/home
        mkdir -p "$home" "$work/run"
        chmod 700 "$work/run"
        write_configs "$home"
        # The bus starts xfconfd for xfce4-panel with its own environment.
        export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
          XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$work/run
        start_private_desktop "$work"
        xprop -root -f _NET_NUMBER_OF_DESKTOPS 32c -set _NET_NUMBER_OF_DESKTOPS 1
        result=ok
        host_ends=0
        current_host=$host
        if [[ $arrangement != together && $arrangement != after ]]; then
          start_host "$host" "$home"
          wait_for alive_and host_ready "$host" || result="host-not-ready"
        fi
        [[ $arrangement == together ]] && start_host "$host" "$home"
        "$program" >"$work/tavik.log" 2>&1 &
        tavik_pid=$!
        if [[ $arrangement == after ]]; then
          sleep "0.$(printf '%03d' $(((n * 97) % 501)))"
          start_host "$host" "$home"
        fi
        if [[ $result == ok ]] && ! wait_for alive_and one_icon "$host"; then result="start:$(count)"; fi
        if [[ $result == ok ]] && ! wait_for menu_ok; then result="menu:$("$count_tool" --menu | tr '\n' '|')"; fi
        if [[ $result == ok && ($arrangement == term || $arrangement == kill) ]]; then
          signal=TERM
          [[ $arrangement == kill ]] && signal=KILL
          stop_pid "$host_pid" "$signal"
          host_pid=
          wait_for host_gone || result="host-not-gone"
          start_host "$host" "$home"
          if [[ $result == ok ]] && ! wait_for alive_and one_icon "$host"; then result="restart:$(count)"; fi
          if [[ $result == ok ]] && ! wait_for menu_ok; then result="menu:$("$count_tool" --menu | tr '\n' '|')"; fi
        fi
        # Still one icon once whatever was under way has settled (a second
        # icon that comes late, as libayatana's fall-back did after 100 ms),
        # unless the host has ended by itself meanwhile.
        if [[ $result == ok ]]; then
          sleep 0.5
          one_icon "$host" || ! host_alive || result="later:$(count)"
        fi
        ((host_ends <= 3)) || result="host-ended-$host_ends-times:$result"
        # The warnings while Tavik ran beside the host; those printed as it
        # and the display are stopped are counted apart.
        w=$(grep -c -E "$warning_pattern" "$work/tavik.log" || true)
        cp "$work/tavik.log" "$work/tavik-running.log"
        stop_desktop
        e=$(($(grep -c -E "$warning_pattern" "$work/tavik.log" || true) - w))
        echo "$host $arrangement $result $w $load_before $(loadavg) $e" >>"$logs/runs.txt"
        echo "$host $arrangement $n: $result, $w warning lines, $e at the stop ($((SECONDS - began)) s, load $load_before, the host ended by itself $host_ends times)"
        if [[ $result != ok || $w != 0 ]]; then grep -E "$warning_pattern" "$work/tavik-running.log" | sed 's/^/    /' || true; fi
        if ((e != 0)); then
          diff "$work/tavik-running.log" "$work/tavik.log" | grep -E "$warning_pattern" | sed 's/^> /    at the stop: /' || true
        fi
        [[ $result == ok && $w == 0 ]] && rm -rf "$work"
      done
    done
  done
fi
[[ -n $inner ]] && exit 0

echo
echo "one icon and the menu / runs, warning lines while running (+ at the stop), load at the start-end (busy cores: $busy)"
printf '%-14s' host
for arrangement in $arrangements; do printf '%-22s' "$arrangement"; done
echo
for host in $hosts; do
  printf '%-14s' "$host"
  for arrangement in $arrangements; do
    printf '%-22s' "$(awk -v h="$host" -v a="$arrangement" '
      $1 == h && $2 == a { n++; if ($3 == "ok") ok++; w += $4; e += $7; if (min == "" || $5 < min) min = $5; if ($6 > max) max = $6 }
      END { printf "%d/%d,%dw+%d,%.0f-%.0f", ok, n, w, e, min, max }' "$logs/runs.txt")"
  done
  echo
done
