#!/usr/bin/env bash
# Builds every fuzz harness (clang, libFuzzer, ASan + UBSan) and runs each for the given number of
# seconds (default 60) on its seed corpus, several at a time (ZAV_JOBS, default the core count), then
# prints one line per harness: executions, coverage, findings. A finding's input is kept in
# fuzz/findings/; once fixed it becomes a case in the parser's own tests.
# usage: scripts/fuzz.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${ZAV_JOBS:-$(nproc)}
"$root/scripts/build.sh" fuzz >/dev/null
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT
for harness in "$root"/build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$harness")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  ( "$root/fuzz/run_one.sh" "$harness" "$root/fuzz/corpus/${name#fuzz_}" "$seconds" "$root/fuzz/findings" \
      >"$out/$name.line" 2>"$out/$name.err" || echo failed >"$out/$name.failed" ) &
done
wait
status=0
for line in "$out"/*.line; do
  cat "$line"
  name=$(basename "$line" .line)
  if [ -e "$out/$name.failed" ]; then status=1; cat "$out/$name.err" >&2; fi
done
exit $status
