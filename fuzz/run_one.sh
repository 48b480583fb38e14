#!/usr/bin/env bash
# Runs one harness for a number of seconds on a copy of its seed corpus and prints one line:
# name, executions, coverage, findings. Exit status 1 when the harness found something.
# usage: run_one.sh HARNESS SEED_DIR SECONDS FINDINGS_DIR
set -uo pipefail
harness=$1 seeds=$2 seconds=$3 findings=$4
name=$(basename "$harness"); name=${name#fuzz_}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir -p "$findings" "$work/corpus"
log="$work/log"
before=$(ls "$findings" 2>/dev/null | grep -c "^$name-" || true)
# New inputs go to the scratch corpus; the checked-in seeds are only read.
# -rss_limit_mb: a parser whose memory grows with its input past this fails the run.
# ZAV_FUZZ_SEED fixes the mutation sequence (the test pass in CI), so a run repeats on the same build.
"$harness" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=1024 ${ZAV_FUZZ_SEED:+-seed=$ZAV_FUZZ_SEED} \
  -artifact_prefix="$findings/$name-" "$work/corpus" "$seeds" >"$log" 2>&1
status=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
found=$(( $(ls "$findings" 2>/dev/null | grep -c "^$name-" || true) - before ))
printf '%-20s %12s execs  cov %6s  findings %s\n' "$name" "${execs:-0}" "${cov:-0}" "$found"
if [ $status -ne 0 ] || [ "$found" != 0 ]; then
  tail -40 "$log" >&2
  exit 1
fi
