#!/bin/sh
# Builds a release tree and runs bench_local: local-to-local transfers through the engine against cp (one
# 1 GiB file, 2,000 files of 4 KiB), the limiter's rate over 10 s and the progress reporter's cost.
# Usage: bench/local/run.sh [work folder] [big MiB] [small files]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_DESKTOP=OFF -DZAV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target bench_local >/dev/null
work=${1:-${TMPDIR:-/tmp}/zav-bench-local}
exec "$build/bench/bench_local" "$work" "${2:-1024}" "${3:-2000}"
