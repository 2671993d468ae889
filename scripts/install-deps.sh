#!/usr/bin/env bash
# Installs the Debian packages the program, its build and its tests need (with --windows: the
# Windows cross-build's).
# Runs apt-get only when something is missing, so repeated runs are quick.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config gettext
    libsdl2-dev libx11-dev libxi-dev libcairo2-dev libpango1.0-dev libudev-dev libusb-1.0-0-dev libevdev-dev
    fonts-dejavu-core fonts-liberation2 fonts-wqy-microhei
    libsqlite3-dev libpq-dev
    libgtest-dev libgmock-dev libbenchmark-dev postgresql
    xvfb xdotool imagemagick x11-utils x11-xserver-utils sox chromium libxml2-utils scdoc lintian git
    clang libclang-rt-14-dev clang-format
)
# --windows: what the Windows cross-build and its tests under Wine need instead.
if [[ ${1:-} == --windows ]]; then
    packages=(cmake ninja-build g++-mingw-w64-x86-64-posix libgtest-dev wine64 fonts-wine xvfb
        x11-utils xdotool imagemagick g++ pkg-config libcairo2-dev libpq-dev nsis zip unzip gettext)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$p")
    fi
done
# The Windows build fetches SQLite through npm: Debian's, unless an npm (with its own Node.js,
# which Debian's npm would conflict with) is there already.
if [[ ${1:-} == --windows ]] && ! command -v npm >/dev/null; then
    missing+=(npm)
fi

if ((${#missing[@]})); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "testap: these Debian packages are missing: ${missing[*]}" >&2
        echo "testap: run this script as root (sudo $0) or install them by hand." >&2
        exit 1
    fi
    echo "testap: installing ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
