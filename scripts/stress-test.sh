#!/usr/bin/env bash
# Runs the CTest suite of the optimised build N times (default 5) with a CPU load beside it
# (stress-ng, one worker per core), to find the tests that pass only on a quiet machine. Prints each
# failing test once with the number of runs it failed in: the CTest test, and within it each failed
# GoogleTest case. Exits 1 when any run failed.
# usage: scripts/stress-test.sh [N] [ctest arguments...]   e.g. scripts/stress-test.sh 2 -L engine
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  runs=$1
  shift
fi
jobs=${ZAV_JOBS:-$(nproc)}
command -v stress-ng >/dev/null || { echo "stress-ng is missing: run scripts/setup.sh" >&2; exit 2; }

"$root/scripts/build.sh" release
logs=$(mktemp -d)
stress-ng --cpu "$(nproc)" --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null; rm -rf "$logs"' EXIT

passed=0
for ((i = 1; i <= runs; i++)); do
  log="$logs/run$i.log"
  if (cd "$root/build" && ctest --output-on-failure -j "$jobs" "$@" >"$log" 2>&1); then
    passed=$((passed + 1))
    echo "run $i/$runs: passed"
    continue
  fi
  echo "run $i/$runs: failed (output kept in build/stress-logs/run$i.log)"
  mkdir -p "$root/build/stress-logs"
  cp "$log" "$root/build/stress-logs/run$i.log"
  # Each name once per run: the CTest tests that failed, and the GoogleTest cases inside them.
  {
    sed -n 's/^[0-9]*:\(.*\)$/ctest \1/p' "$root/build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null
    sed -n 's/^\[  FAILED  \] \([^ ,]*\).*/\1/p' "$log" | grep -v '^[0-9]*$' || true
  } | sort -u >"$logs/failed$i"
done

echo "stress: $passed of $runs loaded runs passed"
if ((passed == runs)); then exit 0; fi
echo "failing tests (runs failed in):"
cat "$logs"/failed* | sort | uniq -c | sort -rn | while read -r count name; do
  echo "  $name: $count/$runs"
done
exit 1
