#!/usr/bin/env bash
# Cross-builds the parts without Qt (engine, its tests, the fuzz replays) for
# 64-bit ARM and runs every test under qemu-aarch64-static: the software
# extended type on another processor, checked against the MPFR oracle and
# against counts stored from the x87 build. Installs what it needs first:
# the cross compiler, qemu and the arm64 libraries (by multiarch; the arm64
# C library must be the same version as the machine's own, which apt may
# upgrade).
#
#   CROSS_BUILD  build folder (default build-aarch64)
#   JOBS         compile and test jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${CROSS_BUILD:-build-aarch64}
jobs=${JOBS:-$(nproc)}

./scripts/install-deps.sh g++-aarch64-linux-gnu qemu-user-static libgtest-dev:arm64 libmpfr-dev:arm64 libmpfi-dev:arm64

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DSORAPIKA_WITH_QT=OFF -DSORAPIKA_WITH_BENCH=OFF
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
