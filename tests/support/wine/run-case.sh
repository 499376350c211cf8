#!/usr/bin/env bash
# How ctest runs a program of the Windows build (its emulator): under Wine,
# with Wine's errors on. What the program and Wine write passes through; when
# the program fails, the exit code and the time it ran follow its output. A
# program that wrote no line on stdout never reached its main: Wine did not
# start it (now and then it cannot map its shared user data, c0000018), and
# it is started again, at most twice, each time with a word on stderr.
#   run-case.sh PROGRAM.exe [arguments...]
set -uo pipefail

wine=/usr/lib/wine/wine64
kept=$(mktemp "${TMPDIR:-/tmp}/tavik-wine-case.XXXXXX") || exit 1
trap 'rm -f "$kept" "$kept.out"' EXIT
say() { echo "== under Wine: $(basename "$program") $*" >&2; }
program=$1
tries=3
for ((try = 1; try <= tries; ++try)); do
  start=$(date +%s%N)
  # err+all: what Wine reports as an error (a DLL it cannot load, a process
  # it cannot start), also when the run's own WINEDEBUG silences everything;
  # TAVIK_WINE_CASE_DEBUG, when set, is the case's WINEDEBUG instead.
  WINEDEBUG=${TAVIK_WINE_CASE_DEBUG:-err+all,fixme-all} "$wine" "$@" 2> >(tee "$kept" >&2) | tee "$kept.out"
  code=${PIPESTATUS[0]}
  wait  # for the copy of stderr
  ((code == 0)) && exit 0
  ms=$((($(date +%s%N) - start) / 1000000))
  if [[ -s $kept.out ]]; then
    say "ended with exit code $code after $ms ms"
    exit "$code"
  fi
  [[ -s $kept ]] || say "wrote nothing, and Wine said nothing"
  again=", not started again"
  ((try < tries)) && again=", started again"
  say "ended with exit code $code after $ms ms without a line on stdout: it never reached its main (try $try of $tries$again)"
done
exit "$code"
