#!/usr/bin/env bash
# Installs what is missing, builds the program (no test or benchmark) and
# starts it; TAVIK_BUILD_DIR names the build folder (as for build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-and-build.sh
exec "${TAVIK_BUILD_DIR:-build/release}/tavik" "$@"
