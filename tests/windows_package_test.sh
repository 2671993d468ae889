#!/usr/bin/env bash
# The Windows packages as a user gets them, under Wine (in the prefix and on the display that
# scripts/test-windows.sh gives): the zip unpacks to a testap.exe that runs; the installer
# installs silently for this user without administrator rights, with a Start-menu entry and an
# entry to remove it; the installed program runs; the setup and the uninstaller close a copy
# that runs from the folder before they touch it; the uninstaller removes all of it.
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill ${app_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wine=/usr/lib/wine/wine64
: "${WINEPREFIX:?run from scripts/test-windows.sh}"

"$source_dir/scripts/package-windows.sh" "$build" >"$work/made"
zip_file=$(sed -n 1p "$work/made")
setup=$(sed -n 2p "$work/made")
version=$(cat "$build/version.txt")

runs() { # exe -> true when --version names this build
    local said
    said=$("$wine" "$1" --version 2>/dev/null | tr -d '\r' | head -1)
    [[ $said == "testap $version" ]] || { echo "$1 says '$said'"; return 1; }
}

unzip -q "$zip_file" -d "$work/zip"
for f in testap.exe testap.com keyboard.ini testplan.example.ini README.txt; do
    [[ -f $work/zip/testap-$version/$f ]] || fail "the zip has no $f"
done
runs "$work/zip/testap-$version/testap.exe" || fail "the unzipped testap.exe does not run"

user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
installed=$user_dir/AppData/Local/Programs/testap
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Test AP/Test AP.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\testap'

"$wine" "$setup" /S >/dev/null 2>&1 || fail "the silent install failed"
/usr/lib/wine/wineserver -w
[[ -f $installed/testap.exe && -f $installed/testap.com && -f $installed/uninstall.exe ]] ||
    fail "nothing installed in $installed"
# The shipped keyboard picture and plan go where the user's own settings come before them.
[[ -f $installed/share/keyboard.ini && -f $installed/share/testplan.example.ini ]] ||
    fail "no keyboard picture and example plan in $installed/share"
[[ -f $shortcut ]] || fail "no Start-menu entry"
"$wine" reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "$version" ||
    fail "no entry to remove it, with its version"
runs "$installed/testap.exe" || fail "the installed testap.exe does not run"
"$wine" "$installed/testap.exe" --paths 2>/dev/null | tr -d '\r' | grep -q '^keyboard.ini .*share.keyboard.ini$' ||
    fail "the installed program does not find its keyboard picture"

# A copy running from the folder is closed by the setup, which then puts every file in place
# and records its version; so does the uninstaller, before it removes them.
printf 'N: still mouse\nI: 0003 1d57 fa60 0111\nE: 0.5 0002 0000 1\nE: 0.5 0000 0000 0\nE: 60.0 0002 0000 -1\nE: 60.0 0000 0000 0\n' >"$work/still.events"
start_installed() {
    "$wine" "$installed/testap.exe" --replay "Z:${work//\//\\}\\still.events" >"$work/running.log" 2>&1 &
    app_pid=$!
    for _ in $(seq 300); do
        xwininfo -root -tree 2>/dev/null | grep -q '"Test AP"' && return 0
        sleep 0.1
    done
    fail "the installed testap.exe showed no window: $(cat "$work/running.log")"
}
closed_by() { # what
    for _ in $(seq 100); do
        kill -0 $app_pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $app_pid 2>/dev/null; then
        fail "$1 left the running copy running"
        kill $app_pid 2>/dev/null || true
    fi
    wait $app_pid 2>/dev/null || true
}
# The copy that runs is marked, so that what the setup puts in its place shows.
printf 'old' >>"$installed/testap.exe"
start_installed
code=0
"$wine" "$setup" /S >/dev/null 2>&1 || code=$?
((code == 0)) || fail "a silent install over a running copy ended with code $code"
closed_by "the setup"
cmp -s "$installed/testap.exe" "$work/zip/testap-$version/testap.exe" ||
    fail "the setup over a running copy left the old testap.exe"
"$wine" reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "$version" ||
    fail "after the setup over a running copy the entry names no $version"
start_installed
# The uninstaller copies itself away to delete its folder: wait for the copy.
"$wine" "$installed/uninstall.exe" /S >/dev/null 2>&1 || fail "the silent uninstall failed"
/usr/lib/wine/wineserver -w
closed_by "the uninstaller"
[[ ! -e $installed ]] || fail "the uninstaller left $(ls -A "$installed")"
[[ ! -e $shortcut && ! -e $(dirname "$shortcut") ]] || fail "the Start-menu entry stayed"
if "$wine" reg query "$key" >/dev/null 2>&1; then
    fail "the entry to remove it stayed"
fi

if ((failures)); then
    echo "windows package test: $failures failed"
    exit 1
fi
echo "windows package test: $(basename "$zip_file") and $(basename "$setup") made, tried and removed"
