#!/usr/bin/env bash
# Installs the Debian packages the program, its build and its tests need (with --windows: the
# Windows cross-build's).
# Runs apt-get only when something is missing, so repeated runs are quick.
set -euo pipefail
cd "$(dirname "$0")/.."

# Linux: the Build-Depends of debian/control, the one list that dpkg-buildpackage checks for
# the package too, read by dpkg-checkbuilddeps, with what Debian takes as given for any build
# (build-essential) and the reader itself (dpkg-dev).
packages=(build-essential dpkg-dev)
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
# What debian/control asks for and is not installed, one name per need (the first of
# alternatives, without versions or build profiles): apt-get takes it from there.
unmet_build_depends() {
    local said
    said=$(dpkg-checkbuilddeps debian/control 2>&1) && return 0
    [[ $said == *"Unmet build dependencies:"* ]] || { echo "$said" >&2; return 1; }
    sed -e 's/.*Unmet build dependencies: //' -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' \
        -e 's/<[^>]*>//g' -e 's/ *| *[^ ]*//g' <<<"$said" | tr -s ' ' '\n' | grep -v '^$' || true
}
if [[ ${1:-} != --windows ]] && command -v dpkg-checkbuilddeps >/dev/null; then
    # Not through a process substitution: a list that cannot be read must stop the script.
    unmet_list=$(unmet_build_depends) || exit 1
    mapfile -t unmet <<<"$unmet_list"
    for p in "${unmet[@]}"; do
        [[ -n $p ]] && missing+=("$p")
    done
fi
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
    # A fresh machine had no dpkg-dev to read the list with: now it has.
    if [[ ${1:-} != --windows ]]; then
        unmet_list=$(unmet_build_depends) || exit 1
        if [[ -n $unmet_list ]]; then
            mapfile -t unmet <<<"$unmet_list"
            echo "testap: installing ${unmet[*]}"
            DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${unmet[@]}"
        fi
    fi
fi
