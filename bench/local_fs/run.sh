#!/usr/bin/env bash
# Local copy throughput: LocalFs upload from a file read ahead as downloads read (flushed to disk)
# against dd with the same 256 KiB blocks and a flush to disk. Prints MiB/s of both, best of three
# runs each, and ends with "ratio <ours / dd>".
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
size_mib=${SIZE_MIB:-512}
bin=$("$root/bench/build.sh" bench_local_fs)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/src"

best() { sort -g | head -1; }
ours=$(for _ in 1 2 3; do rm -f "$work/dst"; "$bin" "$work/src" "$work/dst" | cut -d' ' -f2; done | best)
cmp -s "$work/src" "$work/dst" || { echo "copy differs from its source" >&2; exit 1; }
theirs=$(for _ in 1 2 3; do
  rm -f "$work/dst"
  s=$(date +%s.%N)
  dd if="$work/src" of="$work/dst" bs=256K conv=fsync status=none
  e=$(date +%s.%N)
  echo "$e - $s" | bc -l
done | best)
awk -v n="$size_mib" -v a="$ours" -v b="$theirs" 'BEGIN {
  printf "file %d MiB\nlocal_fs %.1f MiB/s (%.3f s)\ndd %.1f MiB/s (%.3f s)\nratio %.2f\n", n, n / a, a, n / b, b, b / a }'
