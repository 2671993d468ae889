#!/usr/bin/env bash
# Installs what is missing, cross-builds the Windows build and runs its tests as Windows
# programs under Wine, in a Wine prefix of the build's own, on a virtual display of 1920 x 1080
# (the Raw Input test needs a window; testap.exe is checked by screenshot).
set -euo pipefail
cd "$(dirname "$0")/.."
# The menu builder would write the installer's Start-menu entry into the host's desktop menus.
export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
if [[ ${1:-} == --on-virtual-display ]]; then
    # Wine keeps the display its server started with: start one for this display, and end it
    # with the tests, so that no later run meets a server bound to a display that is gone.
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    # The first start of a prefix sets it up (about 15 s); the tests' times stay their own.
    /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
    # Windows has Tahoma in its fonts folder; Wine has its own Tahoma but does not put it there.
    cp -u /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    status=0
    ctest --test-dir build-windows --output-on-failure || status=$?
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    exit $status
fi
# The Windows program's analysis and help are compared with the Linux program's, byte for
# byte: the Linux build is made first where it is missing.
if [[ ! -x build/testap ]]; then
    ./scripts/install-deps.sh
    BUILD_DIR=build TESTAP_SANITIZE= ./scripts/build.sh
fi
./scripts/build-windows.sh
exec ./scripts/with-xvfb.sh 1920x1080 "$0" --on-virtual-display
