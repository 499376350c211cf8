#!/usr/bin/env bash
# Installs what is missing, builds the program (no test or benchmark) and
# starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-and-build.sh
exec build/release/tavik "$@"
