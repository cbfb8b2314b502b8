#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/*_fuzz.cc) with clang in
# build-fuzz and runs each for a bounded time, MORVO_FUZZ_SECONDS (default
# 30) seconds, starting from its corpus in build-fuzz/corpus/<target>, which
# is kept between local runs. A crash, a leak or a time-out fails the step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${MORVO_FUZZ_SECONDS:-30}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing (Debian package clang)" >&2
  exit 1
fi
mapfile -t targets < <(for f in tests/fuzz/*_fuzz.cc; do [ -e "$f" ] && basename "$f" .cc; done)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DMORVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"
# Seeds that let a short run get past the formats' first hurdles.
seed() {
  case "$1" in
    packet_reader_fuzz)  # option byte, a 58-byte type 2 header, one message, the zero word
      { printf '\000'; head -c 18 /dev/zero; printf '\002\000'; head -c 38 /dev/zero
        printf '\002\000'; head -c 12 /dev/zero
        printf '01 Jan 95  00:00:00\000All\000Sysop\000Subject\000Text\r\000\000\000'
      } >"$2/seed-one-message" ;;
    areamgr_request_fuzz)  # steering byte, the subject's length and text, the request lines
      { printf '\001\011\000SECRET -L'
        printf '\001MSGID: 2:280/11 1\r+COOKING /R=5\r-FISHING\r%%ALL /R\r%%PASSWORD abcdef\r'
        printf '%%PKTPWD\r%%COMPRESSION ZIP\r%%FROM 2:280/10\rNEWAREA\r--- x\r'
      } >"$2/seed-request" ;;
  esac
}
# The targets write their inputs as files: on a memory file system a run
# gets through ten times as many of them.
fuzztmp=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then fuzztmp=/dev/shm; fi
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  seed "$t" "$corpus"
  echo "fuzz: $t for ${seconds}s"
  TMPDIR=$fuzztmp ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/tests/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" >"build-fuzz/$t.log" 2>&1 || {
    tail -n 60 "build-fuzz/$t.log" >&2
    echo "fuzz: $t failed (log: build-fuzz/$t.log)" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units' "build-fuzz/$t.log" || true
done
