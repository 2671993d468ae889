#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default build/). TESTAP_SANITIZE=address|thread makes
# a sanitizer build; extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
sanitize=${TESTAP_SANITIZE:-}
build_type=${BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DTESTAP_SANITIZE="$sanitize" -DTESTAP_WERROR="${TESTAP_WERROR:-OFF}" \
    -DTESTAP_BENCHMARKS="${TESTAP_BENCHMARKS:-ON}" "$@" >/dev/null
ninja -C "$build_dir"
