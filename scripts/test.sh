#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: once in the optimised build,
# then again under AddressSanitizer + UndefinedBehaviorSanitizer, then a short pass of
# every fuzz harness on its seed corpus (clang + libFuzzer).
# Pass ctest arguments to narrow it, e.g. scripts/test.sh -L store.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=${ZAV_JOBS:-$(nproc)}

"$root/scripts/build.sh" release
(cd "$root/build" && ctest --output-on-failure -j "$jobs" "$@")

if [ "${ZAV_SKIP_ASAN:-0}" != 1 ]; then
  "$root/scripts/build.sh" asan -DZAV_BUILD_DESKTOP=ON
  # Every test again, the desktop's and the end-to-end flows included (the program under the
  # sanitizers; WebKit's own processes are not instrumented). The page's own unit tests hold no
  # C++ and ran in the optimised build.
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs" -E '^ui_page$' "$@")
fi

if [ "${ZAV_SKIP_FUZZ:-0}" != 1 ] && { [ $# -eq 0 ] || [[ " $* " == *" fuzz "* ]]; }; then
  "$root/scripts/build.sh" fuzz
  (cd "$root/build-fuzz" && ctest --output-on-failure -j "$jobs" -L fuzz)
fi
