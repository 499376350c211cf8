#!/usr/bin/env bash
# Regenerates src/platform/shared/unicode_table_data.cpp from the installed
# GLib's Unicode data (the Linux build's own source of the same classes; a
# Linux test checks that the two agree on every code point).
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 scripts/tools/unicode_table_gen.cpp $(pkg-config --cflags --libs glib-2.0) -o "$work/gen"
"$work/gen" > src/platform/shared/unicode_table_data.cpp
