#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs every
# test in the release and the sanitizer configuration, then the Windows
# build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
for config in release asan; do
  echo "== $config"
  scripts/build.sh "$config"
  # UBSan checks our code; the list keeps it off uninstrumented system libraries.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizers/ubsan.supp \
    ctest --test-dir "build/$config" --output-on-failure --parallel "$jobs" --timeout 600
done
echo "== windows"
scripts/build.sh windows
scripts/wine-tests.sh build/windows --output-on-failure --parallel "$jobs" --timeout 600
