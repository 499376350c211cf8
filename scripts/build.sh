#!/usr/bin/env bash
# Builds one configuration: release (default) into build/release, asan
# (AddressSanitizer + UBSan) into build/asan, or windows (cross-built with
# mingw-w64, Release) into build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-release}
jobs=${TAVIK_BUILD_JOBS:-$(nproc)}
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  # -Og -g1: line tables are all a sanitizer's report needs, and the
  # configuration builds in about a third of the time that -O2 -g takes.
  asan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_SANITIZE=ON -DTAVIK_BUILD_BENCHMARKS=OFF
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-Og -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-Og -g1 -DNDEBUG") ;;
  windows)
    # The asset packer runs on this machine: the native release build's.
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/release --parallel "$jobs" --target tavik_asset_pack
    flags=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
      -DTAVIK_HOST_ASSET_PACK="$PWD/build/release/src/lib/tavik_asset_pack")
    ;;
  *) echo "usage: $0 [release|asan|windows]" >&2; exit 2 ;;
esac
cmake -S . -B "build/$config" -G Ninja "${flags[@]}" >/dev/null
cmake --build "build/$config" --parallel "$jobs"
