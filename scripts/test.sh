#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. TESTAP_SANITIZE=address|thread runs
# them in a sanitizer build (in build-address/ or build-thread/).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
sanitize=${TESTAP_SANITIZE:-}
export BUILD_DIR=${BUILD_DIR:-build${sanitize:+-$sanitize}}
./scripts/build.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 ${TESTAP_CTEST_ARGS:-}
