#!/usr/bin/env bash
# Builds everything and runs every test: a warnings-as-errors build, then the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
# Set MORVO_SKIP_SANITIZE=1 to run only the first build, MORVO_SKIP_FUZZ=1
# to leave out the fuzz targets.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
bash scripts/install-deps.sh
bash .ci/check-platform-includes.sh
bash .ci/check-include-direction.sh
jobs=$(nproc)

cmake -S . -B build -DMORVO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${MORVO_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build-asan -DMORVO_WERROR=ON -DMORVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi

# The libFuzzer targets, built with clang and run for a bounded time each.
if [ "${MORVO_SKIP_FUZZ:-0}" != 1 ]; then
  bash .ci/fuzz.sh
fi
