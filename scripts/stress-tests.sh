#!/usr/bin/env bash
# Runs tests again and again while other work keeps cores busy, to find the
# tests that fail only now and then:
#   scripts/stress-tests.sh [--runs N] [--busy CORES] [--browser]
#                           [--ctest BUILD_DIR | --wine BUILD_DIR] [ctest arguments...]
# Each of the N runs (default 8) runs the page's browser tests (--browser)
# and, given a build, ctest there with the arguments that follow (--wine runs
# them under Wine through scripts/wine-tests.sh). CORES busy loops (default 6)
# run all the while and are stopped by their pids. Every failure is reported
# with its log; the logs stay in a folder named at the end. Exits non-zero
# when any run failed.
#   scripts/stress-tests.sh --browser
#   scripts/stress-tests.sh --runs 1 --ctest build/asan -L display --repeat until-fail:10
set -euo pipefail
cd "$(dirname "$0")/.."

runs=8
busy=6
browser=0
build=
wine=0
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --browser) browser=1; shift ;;
    --ctest) build=$2; shift 2; break ;;
    --wine) build=$2; wine=1; shift 2; break ;;
    *) echo "usage: $0 [--runs N] [--busy CORES] [--browser] [--ctest BUILD_DIR | --wine BUILD_DIR] [ctest arguments...]" >&2
       exit 2 ;;
  esac
done
if ((!browser)) && [[ -z $build ]]; then
  echo "nothing to run: give --browser, --ctest BUILD_DIR or --wine BUILD_DIR" >&2
  exit 2
fi
ctest_args=("$@")

logs=$(mktemp -d "${TMPDIR:-/tmp}/tavik-stress.XXXXXX")
load=()
work=
stop() {
  local code=$?
  set +e
  [[ -n $work ]] && rm -rf "$work"
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${load[@]}"; do wait "$pid" 2>/dev/null; done
  exit "$code"
}
trap stop EXIT
trap 'exit 130' INT TERM

# The page is built once, as ctest's runs have it (TAVIK_UI_DIST).
if ((browser)); then
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavik-stress-page.XXXXXX")
  node ui/build.mjs --out "$work/dist" >/dev/null
fi

for ((i = 0; i < busy; ++i)); do
  (while :; do :; done) &
  load+=($!)
done
echo "== $busy busy loops; $runs runs; logs in $logs"

failed=0
report() {  # what, log, status
  if (($3 == 0)); then
    echo "== run $run of $runs: $1 passed"
    return
  fi
  failed=$((failed + 1))
  echo "== run $run of $runs: $1 FAILED (exit code $3), its log $2:"
  if [[ $1 == browser ]]; then
    # The reporter lists the failing tests with their errors at its end.
    sed -n '/failing tests:/,$p' "$2"
  else
    grep -v -E '^ *(Start +[0-9]+:|([0-9]+/[0-9]+ )?Test +#[0-9]+: .* Passed)' "$2"
  fi
}

for ((run = 1; run <= runs; ++run)); do
  if ((browser)); then
    set +e
    TAVIK_UI_DIST=$work/dist NODE_NO_WARNINGS=1 node --test --test-reporter=spec tests/ui/browser/ \
      >"$logs/run-$run-browser.log" 2>&1
    status=$?
    set -e
    report browser "$logs/run-$run-browser.log" "$status"
  fi
  if [[ -n $build ]]; then
    runner=(ctest --test-dir "$build")
    ((wine)) && runner=(scripts/wine-tests.sh "$build")
    set +e
    "${runner[@]}" --output-on-failure "${ctest_args[@]}" >"$logs/run-$run-ctest.log" 2>&1
    status=$?
    set -e
    report "ctest ${ctest_args[*]}" "$logs/run-$run-ctest.log" "$status"
  fi
done
echo "== $failed failures in $runs runs with $busy cores busy; logs in $logs"
((failed == 0))
