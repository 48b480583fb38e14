#!/usr/bin/env bash
# Queue scale: 100,000 small local jobs enqueued in batches of 1,000 into a real database with the
# engine running; prints the enqueue rate, the time until the first job starts, the events the
# enqueue sent, and the process CPU per second while the jobs wait. The same run with 100 jobs is
# the reference: "ratio" is (CPU per second while waiting with 100 jobs) / (with 100,000), both with
# the per-server limit holding the queue back; 1 means a pass costs the same however long the queue.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${JOBS:-100000}
bin=$("$root/bench/build.sh" bench_queue)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/large" "$work/small"
"$bin" "$work/large" "$jobs" 1000 | tee "$work/large.txt"
"$bin" "$work/small" 100 100 >"$work/small.txt"
small=$(awk '/per-server/ {print $NF == "s/s" ? $(NF-1) : $NF}' "$work/small.txt")
large=$(awk '/per-server/ {print $NF == "s/s" ? $(NF-1) : $NF}' "$work/large.txt")
echo "reference with 100 jobs: $(grep per-server "$work/small.txt")"
awk -v s="$small" -v l="$large" 'BEGIN { r = (l > 0) ? s / l : 1; if (r > 1) r = 1; printf "ratio %.2f\n", r }'
