#!/usr/bin/env bash
# Builds every fuzz harness (clang, libFuzzer, ASan + UBSan) and runs each for the given number of
# seconds (default 60) on its seed corpus, one line per harness: executions, coverage, findings.
# A finding's input is kept in fuzz/findings/; once fixed it becomes a case in the parser's tests.
# usage: scripts/fuzz.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
"$root/scripts/build.sh" fuzz >/dev/null
status=0
for harness in "$root"/build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$harness"); name=${name#fuzz_}
  "$root/fuzz/run_one.sh" "$harness" "$root/fuzz/corpus/$name" "$seconds" "$root/fuzz/findings" || status=1
done
exit $status
