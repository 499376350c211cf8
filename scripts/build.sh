#!/usr/bin/env bash
# Builds one configuration: release (default) into build/release, or asan
# (AddressSanitizer + UBSan) into build/asan.
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-release}
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_SANITIZE=ON -DTAVIK_BUILD_BENCHMARKS=OFF) ;;
  *) echo "usage: $0 [release|asan]" >&2; exit 2 ;;
esac
cmake -S . -B "build/$config" -G Ninja "${flags[@]}" >/dev/null
cmake --build "build/$config" --parallel "$(nproc)"
