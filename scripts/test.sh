#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: once in the optimised build,
# then the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer, then a short pass of
# every fuzz harness on its seed corpus (clang + libFuzzer).
# Pass ctest arguments to narrow it, e.g. scripts/test.sh -L store.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=${ZAV_JOBS:-$(nproc)}

"$root/scripts/build.sh" release
(cd "$root/build" && ctest --output-on-failure -j "$jobs" "$@")

if [ "${ZAV_SKIP_ASAN:-0}" != 1 ]; then
  "$root/scripts/build.sh" asan -DZAV_BUILD_DESKTOP=OFF
  # The web-view test runs only in the optimised build: WebKit's own processes are not instrumented.
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs" -LE ui "$@")
fi

if [ "${ZAV_SKIP_FUZZ:-0}" != 1 ] && { [ $# -eq 0 ] || [[ " $* " == *" fuzz "* ]]; }; then
  "$root/scripts/build.sh" fuzz
  (cd "$root/build-fuzz" && ctest --output-on-failure -j "$jobs" -L fuzz)
fi
