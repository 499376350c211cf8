# start_private_desktop DIR: a private X display and session bus for a
# measuring script, their files in DIR. Exports DISPLAY and
# DBUS_SESSION_BUS_ADDRESS and sets xvfb_pid and bus_pid, which the caller
# stops. Sourced.
start_private_desktop() {
  exec 3>"$1/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [[ -s $1/display ]] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$1/display")"
  dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$1/bus"
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$1/bus")
  bus_pid=$(sed -n 2p "$1/bus")
}
