#!/usr/bin/env bash
# Builds the tests under a sanitizer and runs them with ctest.
#
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer:
#                              everything, Qt tests under the offscreen
#                              platform; folder build-asan
#   scripts/sanitize.sh tsan   ThreadSanitizer without Qt (it cannot see
#                              inside an uninstrumented Qt): the engine, the
#                              row pipeline and the worker; folder build-tsan
#
# Any report fails the run: the sanitizers are set to stop at the first one.
# JOBS sets the number of compile and test jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-}
jobs=${JOBS:-$(nproc)}
case $kind in
  asan)
    dir=build-asan
    flags=(-DSORAPIKA_SANITIZE=address,undefined)
    ;;
  tsan)
    dir=build-tsan
    flags=(-DSORAPIKA_SANITIZE=thread -DSORAPIKA_WITH_QT=OFF)
    ;;
  *)
    echo "usage: $0 asan|tsan" >&2
    exit 2
    ;;
esac

# Set for the build too: test discovery runs the test programs.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# Leaks inside third-party libraries only (see the file).
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-thirdparty.supp:print_suppressions=0

# -O1 with line tables: the usual sanitizer build, a third of the build time
# of -O2 -g.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DSORAPIKA_WITH_BENCH=OFF -DSORAPIKA_TOOL_TESTS=OFF "${flags[@]}"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
