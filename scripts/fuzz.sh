#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, the engine instrumented for coverage) and runs
# each for a bounded time. Fails on the first finding; the input that found
# it is left in <build>/fuzz-work/<target>/artifacts/.
#
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_TARGETS  targets to run (default: record parsers realtext softext rowkernel softkernel viewtext)
#   FUZZ_BUILD    build folder (default build-fuzz)
#   JOBS          compile jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-record parsers realtext softext rowkernel softkernel viewtext}
dir=${FUZZ_BUILD:-build-fuzz}
jobs=${JOBS:-$(nproc)}
cxx=${FUZZ_CXX:-clang++}

cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORAPIKA_WITH_QT=OFF -DSORAPIKA_WITH_BENCH=OFF \
  -DSORAPIKA_SANITIZE=fuzzer-no-link,address,undefined
cmake --build "$dir" -j "$jobs" --target sorapika-fuzz

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

max_len() {
  case $1 in
    record) echo 113 ;;   # the record and a separator byte
    realtext) echo 11 ;;  # ten bytes and a separator byte
    softext) echo 21 ;;   # an operation byte and two ten-byte values
    rowkernel) echo 57 ;; # five values, mode, row, column, length
    softkernel) echo 55 ;;  # pixels byte, x, r and five ten-byte values
    viewtext) echo 4096 ;;  # a view text and some room around it
    *) echo 256 ;;
  esac
}

for t in $targets; do
  work="$dir/fuzz-work/$t"
  rm -rf "$work/artifacts"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "== fuzz-$t for ${seconds} s"
  # New inputs go to the build folder's corpus; the committed seeds and
  # regressions are read only.
  status=0
  "$dir/fuzz/fuzz-$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" "fuzz/corpus/$t" "fuzz/regressions/$t" >"$work/log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^Done [0-9]+ runs' "$work/log" || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
    grep -E 'FINDING|ERROR|SUMMARY|runtime error' -A4 "$work/log" | head -40 >&2 || true
    echo "fuzz-$t: finding (status $status); input(s) in $work/artifacts, log $work/log" >&2
    exit 1
  fi
done
echo "fuzz: nothing found"
