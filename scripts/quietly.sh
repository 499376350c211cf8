# quietly COMMAND...: runs the command; with TAVIK_QUIET_LOG set, its output
# goes to that file and only a failure is told, with the file's end. Sourced
# by the set-up scripts.
quietly() {
  if [[ -z ${TAVIK_QUIET_LOG:-} ]]; then
    "$@"
  elif ! "$@" >>"$TAVIK_QUIET_LOG" 2>&1; then
    tail -n 25 "$TAVIK_QUIET_LOG" >&2
    echo "$(basename "$1") failed; all its output is in $TAVIK_QUIET_LOG" >&2
    exit 1
  fi
}
