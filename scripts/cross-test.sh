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

packages=(g++-aarch64-linux-gnu qemu-user-static libgtest-dev:arm64 libmpfr-dev:arm64)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    as=()
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as=(sudo)
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with:  sudo dpkg --add-architecture arm64 && sudo apt-get update &&" \
         "sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${as[@]}" dpkg --add-architecture arm64
  fi
  "${as[@]}" apt-get update -qq
  "${as[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DSORAPIKA_WITH_QT=OFF -DSORAPIKA_WITH_BENCH=OFF
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
