#!/usr/bin/env bash
# Installs what is missing and cross-builds the Windows build with MinGW-w64 into
# build-windows/ (statically linked: each .exe runs alone). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --windows
./scripts/fetch-sqlite.sh build-windows/sqlite
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTESTAP_WERROR="${TESTAP_WERROR:-OFF}" -DTESTAP_BENCHMARKS=OFF \
    "$@" >/dev/null
ninja -C build-windows -j2
