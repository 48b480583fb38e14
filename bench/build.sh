#!/usr/bin/env bash
# Builds one benchmark program in the shared release tree build-bench/ and prints its path. Every
# bench uses the same tree and flags, so running one after another never reconfigures it (nor the
# developer's own build/). The desktop code is configured in (benches of the command table link it);
# only what a bench needs is built, never the page.
#   bin=$(bench/build.sh bench_local)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
echo "# building $1 (Release) in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_DESKTOP=ON >/dev/null
cmake --build "$build" -j "${ZAV_JOBS:-4}" --target "$1" >/dev/null
echo "$build/bench/$1"
