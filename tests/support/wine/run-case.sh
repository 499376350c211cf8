#!/usr/bin/env bash
# How ctest runs a program of the Windows build (its emulator): under Wine,
# with Wine's errors on. What the program and Wine write to stderr passes
# through and is kept; when the program fails, the exit code and the time it
# ran follow its output, and a program that never got to its main (no line
# on stdout) is named as one Wine did not start. Nothing is run again.
#   run-case.sh PROGRAM.exe [arguments...]
set -uo pipefail

wine=/usr/lib/wine/wine64
kept=$(mktemp "${TMPDIR:-/tmp}/tavik-wine-case.XXXXXX") || exit 1
trap 'rm -f "$kept" "$kept.out"' EXIT
# err+all: what Wine reports as an error (a DLL it cannot load, a process it
# cannot start), also when the run's own WINEDEBUG silences everything;
# TAVIK_WINE_CASE_DEBUG, when set, is the case's WINEDEBUG instead.
start=$(date +%s%N)
WINEDEBUG=${TAVIK_WINE_CASE_DEBUG:-err+all,fixme-all} "$wine" "$@" 2> >(tee "$kept" >&2) | tee "$kept.out"
code=${PIPESTATUS[0]}
wait  # for the copy of stderr
if ((code != 0)); then
  ms=$((($(date +%s%N) - start) / 1000000))
  echo
  if [[ -s $kept.out ]]; then
    echo "== under Wine: $(basename "$1") ended with exit code $code after $ms ms"
  else
    echo "== under Wine: $(basename "$1") ended with exit code $code after $ms ms without a line on stdout:" \
      "Wine did not start it, or it ended before its main (not run again)"
  fi
  [[ -s $kept ]] || echo "== nothing on its stderr, no error from Wine"
fi
exit "$code"
