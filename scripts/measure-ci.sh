#!/usr/bin/env bash
# Measures a CI run as CI makes it: a fresh clone of a revision (HEAD by
# default) in a temporary folder, `bash .ci/run` there pinned to two cores
# (CPUS, default 0,1), with no compiler cache, then the wall and CPU time of
# each phase (install, each configuration's build and test run):
#   scripts/measure-ci.sh [--build-only] [REVISION]
# --build-only builds what CI builds and runs no test. On a machine that
# others share, compare the CPU times: the wall times follow the load.
# The log and the phase table stay in MEASURE_DIR (default a new folder
# under /tmp); the clone is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
run=(bash .ci/run)
if [[ ${1:-} == --build-only ]]; then
  run=(bash scripts/test.sh --build-only)
  shift
fi
rev=$(git rev-parse "${1:-HEAD}^{commit}")
cpus=${CPUS:-0,1}
dir=${MEASURE_DIR:-$(mktemp -d /tmp/tavik-measure-ci.XXXXXX)}
mkdir -p "$dir"
log=$dir/ci.log
clone=$dir/clone
rm -rf "$clone"
git clone -q --no-local "$PWD" "$clone"
git -C "$clone" checkout -q --detach "$rev"

# CI has no compiler cache, and builds with as many jobs as it has cores.
export CCACHE_DISABLE=1 CI=true
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER TAVIK_BUILD_JOBS

echo "measuring $rev on cpus $cpus in $clone; log $log"
start=$SECONDS
set +e
(cd "$clone" && taskset -c "$cpus" "${run[@]}" </dev/null 2>&1) >"$log"
code=$?
set -e
whole=$((SECONDS - start))
# The build folders' per-target times (.ninja_log) are kept for a look at
# where the time goes.
for config in release asan windows; do
  [[ -f $clone/build/$config/.ninja_log ]] && cp "$clone/build/$config/.ninja_log" "$dir/ninja-$config.log"
done
rm -rf "$clone"

{
  echo "revision $rev, cpus $cpus, exit $code"
  sed -n 's/^== \(.*\): \([0-9.]*\) s, CPU \([0-9.]*\) s user + \([0-9.]*\) s system$/\1|\2|\3|\4/p' "$log" |
    awk -F'|' '{ printf "%-14s %6.1f min wall %6.1f min CPU\n", $1, $2 / 60, ($3 + $4) / 60 }'
  awk -v s=$whole 'BEGIN { printf "%-14s %6.1f min wall\n", "whole", s / 60 }'
} | tee "$dir/phases.txt"
exit "$code"
