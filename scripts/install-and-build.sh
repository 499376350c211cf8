#!/usr/bin/env bash
# What scripts/try.sh and scripts/start.sh do first: installs what is
# missing and builds the program in the release configuration (no test or
# benchmark), telling only what it installs and that it builds; the tools'
# own output goes to build/setup.log (or TAVIK_QUIET_LOG), whose end is
# shown on a failure. TAVIK_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
export TAVIK_QUIET_LOG=${TAVIK_QUIET_LOG:-$PWD/build/setup.log}
: >"$TAVIK_QUIET_LOG"
scripts/install-deps.sh --program
echo "building Tavik (a minute or two the first time)"
scripts/build.sh release --program
