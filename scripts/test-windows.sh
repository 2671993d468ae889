#!/usr/bin/env bash
# Installs what is missing, cross-builds the Windows build and runs its tests as Windows
# programs under Wine, in a Wine prefix of the build's own.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build-windows.sh
export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all
# The first start of a prefix sets it up (about 15 s); the tests' times stay their own.
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
ctest --test-dir build-windows --output-on-failure
