#!/usr/bin/env bash
# Measures the embedded front end in the release configuration: the time the
# table build adds to a build (the front end's build, packing, compiling the
# generated table) and how much the table adds to the executable beside the
# compressed bytes it holds. Usage: scripts/measure-assets.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
build=build/release
generated=$build/src/lib/embedded_assets.cpp
object=$build/src/lib/CMakeFiles/tavik_lib.dir/embedded_assets.cpp.o

rm -f "$generated" "$object"
start=$(date +%s.%N)
ninja -C "$build" "src/lib/embedded_assets.cpp" >/dev/null
packed=$(date +%s.%N)
ninja -C "$build" "src/lib/CMakeFiles/tavik_lib.dir/embedded_assets.cpp.o" >/dev/null
compiled=$(date +%s.%N)
ninja -C "$build" tavik >/dev/null

stored=$(sed -n 's|^// .*: \([0-9]*\) bytes, stored \([0-9]*\)$|\2|p' "$generated" | paste -sd+ | bc)
decoded=$(sed -n 's|^// .*: \([0-9]*\) bytes, stored \([0-9]*\)$|\1|p' "$generated" | paste -sd+ | bc)
data=$(size -A "$object" | awk '$1 ~ /^\.(rodata|data)/ { s += $2 } END { print s + 0 }')
printf 'front-end build and packing: %.2f s; compiling the table: %.2f s\n' \
  "$(echo "$packed - $start" | bc)" "$(echo "$compiled - $packed" | bc)"
printf 'files: %s bytes, stored as %s bytes; the table object holds %s bytes of data\n' "$decoded" "$stored" "$data"
