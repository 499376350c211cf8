#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs every
# test in the release and the sanitizer configuration, then the Windows
# build's tests under Wine. Each phase ends with its wall and CPU time.
#   scripts/test.sh [--build-only]
# --build-only builds all that the suite builds and runs no test.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
[[ ${1:-} == --build-only ]] && build_only=1

phase() {
  local TIMEFORMAT="== $1: %R s, CPU %U s user + %S s system"
  echo "== $1"
  shift
  time "$@"
}
test_phase() {
  ((build_only)) || phase "$@"
}

phase install scripts/install-deps.sh
jobs=$(nproc)
for config in release asan; do
  phase "build $config" scripts/build.sh "$config"
  # UBSan checks our code; the list keeps it off uninstrumented system libraries.
  test_phase "test $config" env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizers/ubsan.supp \
    ctest --test-dir "build/$config" --output-on-failure --parallel "$jobs" --timeout 600
done
phase "build windows" scripts/build.sh windows
test_phase "test windows" scripts/wine-tests.sh build/windows --output-on-failure --parallel "$jobs" --timeout 600
