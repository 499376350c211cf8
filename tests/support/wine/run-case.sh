#!/usr/bin/env bash
# How ctest runs a program of the Windows build (its emulator): under Wine,
# with Wine's errors on. What the program and Wine write to stderr is kept
# aside; when the program fails, the exit code, the time it ran and all of
# that follow its output, so that CI's log says why. A program that never
# got to its main (no line on stdout) is named as one Wine did not start;
# nothing is run again.
#   run-case.sh PROGRAM.exe [arguments...]
set -uo pipefail

wine=/usr/lib/wine/wine64
kept=$(mktemp "${TMPDIR:-/tmp}/tavik-wine-case.XXXXXX") || exit 1
trap 'rm -f "$kept" "$kept.out"' EXIT
# err+all: what Wine reports as an error (a DLL it cannot load, a process it
# cannot start), also when the run's own WINEDEBUG silences everything.
start=$(date +%s%N)
WINEDEBUG=${TAVIK_WINE_CASE_DEBUG:-err+all,fixme-all} "$wine" "$@" 2>"$kept" | tee "$kept.out"
code=${PIPESTATUS[0]}
if ((code != 0)); then
  ms=$((($(date +%s%N) - start) / 1000000))
  echo
  if [[ -s $kept.out ]]; then
    echo "== under Wine: $(basename "$1") ended with exit code $code after $ms ms"
  else
    echo "== under Wine: $(basename "$1") ended with exit code $code after $ms ms without a line on stdout:" \
      "Wine did not start it, or it ended before its main (not run again)"
  fi
  if [[ -s $kept ]]; then
    echo "== its stderr and Wine's errors:"
    cat "$kept"
  else
    echo "== nothing on its stderr, no error from Wine"
  fi
fi
exit "$code"
