#!/usr/bin/env bash
# Builds one configuration: release (default) into build/release, asan
# (AddressSanitizer + UBSan) into build/asan, or windows (cross-built with
# mingw-w64, Release) into build/windows.
#   scripts/build.sh [release|asan|windows] [--program]
# --program builds only the program and what it needs at run time, no test
# or benchmark; a build folder it configures first is configured without
# them, so that it needs none of the test packages (scripts/install-deps.sh
# --program leaves them out). A folder configured with them keeps them until
# they are turned off by hand. TAVIK_BUILD_DIR names another build folder. With
# TAVIK_QUIET_LOG set, CMake's and the compilers' output goes to that file and
# only a failure is told, with the file's end.
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-release}
jobs=${TAVIK_BUILD_JOBS:-$(nproc)}
targets=()
dir=${TAVIK_BUILD_DIR:-build/$config}
# The parts beside the program: all of them for the whole build; --program
# turns them off in a folder it configures first and leaves a configured one.
parts=(-DTAVIK_BUILD_TESTS=ON)
[[ $config == release ]] && parts+=(-DTAVIK_BUILD_BENCHMARKS=ON)
if [[ ${2:-} == --program ]]; then
  targets=(--target tavik)
  parts=()
  [[ -f $dir/CMakeCache.txt ]] || parts=(-DTAVIK_BUILD_TESTS=OFF -DTAVIK_BUILD_BENCHMARKS=OFF)
fi

source scripts/quietly.sh

case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  # -Og -g1: line tables are all a sanitizer's report needs, and the
  # configuration builds in about a third of the time that -O2 -g takes.
  asan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_SANITIZE=ON -DTAVIK_BUILD_BENCHMARKS=OFF
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-Og -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-Og -g1 -DNDEBUG") ;;
  windows)
    # Only this build compiles the Brotli decoder from Debian's source.
    quietly scripts/fetch-brotli-source.sh
    # The asset packer runs on this machine: the native release build's.
    quietly cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    quietly cmake --build build/release --parallel "$jobs" --target tavik_asset_pack
    flags=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
      -DTAVIK_HOST_ASSET_PACK="$PWD/build/release/src/lib/tavik_asset_pack")
    ;;
  *) echo "usage: $0 [release|asan|windows] [--program]" >&2; exit 2 ;;
esac
quietly cmake -S . -B "$dir" -G Ninja "${flags[@]}" "${parts[@]}" >/dev/null
quietly cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
