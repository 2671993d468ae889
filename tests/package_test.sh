#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from this build, clean under lintian, its
# dependencies met by Debian's packages, installed by dpkg into an empty root, run there
# (--version, --paths with the shipped keyboard picture, the window on Xvfb), and removed
# leaving nothing behind.
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill ${app_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/testap_*_amd64.deb)
version=$(dpkg-deb -f "$deb" Version)

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(grep '^E:' "$work/lintian.log")"
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
    fail "its dependencies cannot be met: $(tail -3 "$work/apt.log")"

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The empty root has none of the libraries: the host's serve, as the check above vouches.
# Its maintainer scripts run outside the empty root, which has no shell; they leave another
# root's devices alone.
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless --log=/dev/null \
    -i "$deb" >/dev/null 2>&1 ||
    fail "dpkg could not install it"
for f in usr/bin/testap usr/share/testap/keyboard.ini usr/share/testap/testplan.example.ini \
    usr/lib/udev/rules.d/70-testap.rules usr/share/testap/71-testap-bench-station.rules \
    usr/share/applications/testap.desktop usr/share/icons/hicolor/48x48/apps/testap.png \
    usr/share/man/man1/testap.1.gz usr/share/doc/testap/copyright \
    usr/share/doc/testap/docs/using.md; do
    [[ -f $root/$f ]] || fail "the package has no /$f"
done
# The installed guides link only to what is installed, and the Windows guide stays out.
[[ ! -e $root/usr/share/doc/testap/docs/windows.md ]] || fail "the Linux package ships the Windows guide"
while IFS= read -r guide; do
    while IFS= read -r target; do
        [[ $target =~ ^[a-z]+: || $target == \#* ]] && continue
        target=${target%%#*}
        if [[ $target == /* ]]; then at=$root$target; else at=$(dirname "$guide")/$target; fi
        [[ -e $at ]] || fail "${guide#"$root"} links to $target, which is not installed"
    done < <(grep -o '\]([^)]*)' "$guide" | sed 's/^](//; s/)$//')
done < <(find "$root/usr/share/doc/testap" -name '*.md')
zcat "$root/usr/share/man/man1/testap.1.gz" | grep -q '^\.TH "testap" "1"' || fail "no man page testap(1)"
zcat "$root/usr/share/man/man8/testap-udev.8.gz" | grep -q '^\.TH "testap-udev" "8"' ||
    fail "no man page testap-udev(8)"
# What the program's messages name is installed, and reads the rules the package put beside it.
"$root/usr/bin/testap-udev" --print --vendor 1A2B | grep -q 'KERNELS=="????:FFC0:????\.\*|????:1A2B:????\.\*"' ||
    fail "testap-udev --print does not give the seat rule with vendor 1A2B"
[[ -f $root/etc/xdg/testap/testap.ini ]] || fail "no example /etc/xdg/testap/testap.ini"
grep -q '^/etc/xdg/testap/testap.ini$' "$root/var/lib/dpkg/info/testap.conffiles" 2>/dev/null ||
    dpkg-deb -I "$deb" conffiles | grep -q '^/etc/xdg/testap/testap.ini$' ||
    fail "the example settings are no conffile"

testap=$root/usr/bin/testap
[[ $("$testap" --version | head -1) == "testap $version" ]] ||
    fail "--version says '$("$testap" --version | head -1)', the package $version"
# A user with no settings of their own: the shipped keyboard picture comes from the data folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CONFIG_DIRS=$work/etc XDG_DATA_HOME=$work/home/data
mkdir -p "$HOME"
"$testap" --paths >"$work/paths" || fail "--paths failed"
grep -q "^keyboard.ini   $root/usr/share/testap/keyboard.ini$" "$work/paths" ||
    fail "keyboard.ini not found in the data folder: $(cat "$work/paths")"
grep -q "^results file   $XDG_DATA_HOME/testap/results.db$" "$work/paths" ||
    fail "--paths names no results file: $(cat "$work/paths")"

# The installed program's window on a virtual display, ended by SIGTERM as a session ends it.
"$source_dir/scripts/make-demo-recording.sh" "$work/demo.events" 5 >/dev/null
# shellcheck disable=SC2016
"$source_dir/scripts/with-xvfb.sh" 1024x768 bash -c '
    "$1" --replay "$2" >"$3/window.log" 2>&1 &
    pid=$!
    for _ in $(seq 300); do
        xwininfo -root -tree 2>/dev/null | grep -q "\"Test AP\"" && break
        sleep 0.1
    done
    xwininfo -root -tree | grep -q "\"Test AP\"" || { echo "no window" >&2; kill $pid; exit 1; }
    # Running, not starting (a signal during start-up ends it at once): the Quit button shows.
    source "$4/tests/screenshot_checks.sh"
    quit_shown() { near "$(grey_of "$1" 1014 8)" $(((0x20 * 0x90 + 127) / 255)) 2; }
    shot_until 20 "$3/window.png" quit_shown || { echo "the window was never drawn" >&2; kill $pid; exit 1; }
    kill -0 $pid || { echo "ended early" >&2; exit 1; }
    kill -TERM $pid
    wait $pid || { echo "SIGTERM ended it with code $?" >&2; exit 1; }' window "$testap" "$work/demo.events" "$work" "$source_dir" ||
    fail "the installed program showed no window or did not end cleanly: $(cat "$work/window.log")"

dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null -P testap \
    >/dev/null 2>&1 || fail "dpkg could not remove it"
left=$(cd "$root" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path './var/lib' -not -path './var')
[[ -z $left ]] || fail "removing it left: $left"

if ((failures)); then
    echo "package test: $failures failed"
    exit 1
fi
echo "package test: $version made, installed, run and removed"
