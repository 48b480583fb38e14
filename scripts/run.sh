#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and starts it; arguments go to the program
# (e.g. --self-check). It needs a display: run it under xvfb-run on a machine without one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Only the program and what it needs (the tests are built by scripts/test.sh).
ZAV_TARGET=zav-courier "$root/scripts/build.sh" release
exec "$root/build/desktop/zav-courier" "$@"
