#!/bin/sh
# Builds a release tree and runs bench_local: local-to-local transfers through the engine against cp (one
# 1 GiB file, 2,000 files of 4 KiB), the limiter's rate over 10 s and the progress reporter's cost.
# Usage: bench/local/run.sh [work folder] [big MiB] [small files]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$("$root/bench/build.sh" bench_local)
work=${1:-${TMPDIR:-/tmp}/zav-bench-local}
exec "$bin" "$work" "${2:-1024}" "${3:-2000}"
