#!/usr/bin/env bash
# Queue scale: 100,000 small local jobs enqueued in batches of 1,000 into a real database with the
# engine running; prints the enqueue rate, the time until the first job starts, the events the
# enqueue sent, the process CPU per second while the jobs wait, and how soon one job of another
# site starts while they are all held back by the per-server limit.
# Each case prints its own `ratio`; the last line is the smallest:
#   engine   bench_queue: (CPU per second while held back with 100 jobs) / (with 100,000), 1 when a
#            pass costs the same however long the queue
#   fair     bench_queue: 100 ms (the goal) / the time until the other site's job started (a job
#            not started within the run's 15 s counts as 15 s)
#   commands bench_queue_commands: one queue_add of 10,000 items and queue_list of 100,000 jobs
#            through the command table (goal: each under 1 s; its ratio is goal / ours)
# Figures only: 2,000 small local jobs through the engine (jobs per second, CPU per job), with the
# engine case.
# ZAV_BENCH_CASES picks some of them (default "engine commands"; fair comes with engine).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${JOBS:-100000}
cases=${ZAV_BENCH_CASES:-engine commands}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ratios=""

if [[ " $cases " == *" engine "* ]]; then
  bin=$("$root/bench/build.sh" bench_queue)
  mkdir -p "$work/large" "$work/small"
  "$bin" "$work/large" "$jobs" 1000 | tee "$work/large.txt"
  "$bin" "$work/small" 100 100 >"$work/small.txt"
  small=$(awk '/per-server/ {print $NF == "s/s" ? $(NF-1) : $NF}' "$work/small.txt")
  large=$(awk '/per-server/ {print $NF == "s/s" ? $(NF-1) : $NF}' "$work/large.txt")
  echo "reference with 100 jobs: $(grep per-server "$work/small.txt")"
  ratio=$(awk -v s="$small" -v l="$large" 'BEGIN { r = (l > 0) ? s / l : 1; if (r > 1) r = 1; printf "%.2f", r }')
  echo "engine ratio $ratio"
  ratios="$ratios $ratio"
  fair=$(awk '/another site/ { if ($0 ~ /not started/) print 15000; else print $(NF-1) }' "$work/large.txt")
  ratio=$(awk -v m="$fair" 'BEGIN { if (m < 0.1) m = 0.1; printf "%.2f", 100 / m }')
  echo "fair ratio $ratio (goal 100 ms, measured $fair ms)"
  ratios="$ratios $ratio"
  "$bin" "$work/small-jobs" small 2000
fi

if [[ " $cases " == *" commands "* ]]; then
  commands_bin=$("$root/bench/build.sh" bench_queue_commands)
  mkdir -p "$work/commands"
  "$commands_bin" "$work/commands" | sed 's/^ratio/commands ratio/' | tee "$work/commands.txt"
  ratios="$ratios $(awk '/^commands ratio/ {print $3}' "$work/commands.txt")"
fi

echo "$ratios" | tr ' ' '\n' | grep . | sort -g | head -1 | awk '{ printf "ratio %.2f\n", $1 }'
