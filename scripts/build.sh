#!/usr/bin/env bash
# Configures and builds one tree. usage: scripts/build.sh [release|asan|fuzz] [extra cmake args...]
# release → build/, asan → build-asan/ (AddressSanitizer + UndefinedBehaviorSanitizer, no bench programs),
# fuzz → build-fuzz/ (clang, libFuzzer harnesses of fuzz/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}; shift || true
case "$kind" in
  release) dir="$root/build"; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir="$root/build-asan"; args=(-DCMAKE_BUILD_TYPE=Debug -DZAV_SANITIZE=ON -DZAV_BUILD_BENCH=OFF) ;;
  fuzz) dir="$root/build-fuzz"
    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAV_FUZZ=ON -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16) ;;
  *) echo "usage: $0 [release|asan|fuzz]" >&2; exit 2 ;;
esac
jobs=${ZAV_JOBS:-$(nproc)}
cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" "$@" >/dev/null
# ZAV_TARGET narrows the build to one target (e.g. the program alone).
cmake --build "$dir" -j "$jobs" ${ZAV_TARGET:+--target "$ZAV_TARGET"}
