#!/usr/bin/env bash
# The Debian packages as a user gets them: made by dpkg-buildpackage from this checkout
# (scripts/build-deb.sh), clean under lintian down to its pedantic tags, the debug symbols those
# of the program, its dependencies met by Debian's packages; an older build installed by dpkg
# into an empty root, its example settings changed by the administrator, upgraded to this one
# (the changes kept), run there (--version, --paths with the shipped keyboard picture, the
# window on Xvfb), and removed leaving nothing behind; then, as root, the README's station path
# in an empty Debian root.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill ${app_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$source_dir/scripts/build-deb.sh" --with-changes "$work/out" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
deb=$(ls "$work"/out/testap_*_amd64.deb)
dbgsym=$(ls "$work"/out/testap-dbgsym_*_amd64.deb)
version=$(dpkg-deb -f "$deb" Version)

lintian -I --pedantic --fail-on error,warning,info,pedantic "$deb" "$dbgsym" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(grep -E '^[EWIP]:' "$work/lintian.log")"
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
    fail "its dependencies cannot be met: $(tail -3 "$work/apt.log")"
# A crash on a station is read with the symbols its own build left.
dpkg-deb -x "$deb" "$work/unpacked"
dpkg-deb -x "$dbgsym" "$work/symbols"
build_id=$(readelf -n "$work/unpacked/usr/bin/testap" | sed -n 's/.*Build ID: //p')
[[ -n $build_id ]] || fail "the program has no build ID"
[[ -f $work/symbols/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug ]] ||
    fail "no debug symbols for build ID $build_id"
readelf -S "$work/unpacked/usr/bin/testap" | grep -q '\.debug_info' && fail "the program is not stripped"
[[ $(dpkg-deb -f "$dbgsym" Depends) == "testap (= $version)" ]] ||
    fail "the symbols depend on '$(dpkg-deb -f "$dbgsym" Depends)'"

# The build before this one, as dpkg would have it from the commit before: the same files under
# the version that commit had.
base=${version%%+*}
older=$(cmake -DSOURCE="$source_dir" -DREVISION=HEAD~1 -DBASE="$base" \
    -P "$source_dir/cmake/git_version.cmake" 2>&1 | tail -1)
if [[ $older == "$base"+* ]]; then
    dpkg --compare-versions "$older" lt "$version" || fail "$older does not order before $version"
    dpkg-deb -R "$deb" "$work/older"
    sed -i "s/^Version: .*/Version: $older/" "$work/older/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$work/older" "$work/older.deb" >/dev/null
else
    older=""
    echo "package test: a checkout without the commit before HEAD upgrades nothing"
fi

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The empty root has none of the libraries: the host's serve, as the check above vouches.
# Its maintainer scripts run outside the empty root, which has no shell; they leave another
# root's devices alone.
install_into_root() { # deb
    dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless \
        --log=/dev/null -i "$1" >"$work/dpkg.log" 2>&1
}
if [[ -n $older ]]; then
    install_into_root "$work/older.deb" || fail "dpkg could not install $older: $(cat "$work/dpkg.log")"
    # The administrator sets the station up; the upgrade keeps it.
    echo "[station]" >>"$root/etc/xdg/testap/testap.ini"
    echo "name = line-3-bench-2" >>"$root/etc/xdg/testap/testap.ini"
fi
install_into_root "$deb" || fail "dpkg could not install $version: $(cat "$work/dpkg.log")"
installed=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' testap 2>/dev/null || true)
[[ $installed == "$version" ]] || fail "after the upgrade dpkg has testap '$installed', not $version"
if [[ -n $older ]]; then
    grep -q '^name = line-3-bench-2$' "$root/etc/xdg/testap/testap.ini" ||
        fail "the upgrade lost the administrator's settings"
fi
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

# The README's station path as written, in an empty Debian root: apt installs the package and
# what it needs from Debian, and the program runs there with nothing of the development set,
# its window on a display of the host (reached through its abstract socket, so nothing of the
# host is mounted into the root).
station_path() {
    local station=$work/station
    mmdebstrap --variant=apt --mode=root bookworm "$station" /etc/apt/sources.list.d/debian.sources \
        >"$work/mmdebstrap.log" 2>&1 ||
        { fail "no empty Debian root: $(tail -3 "$work/mmdebstrap.log")"; return; }
    cp "$deb" "$station/root/"
    chroot "$station" sh -c "cd /root && apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt install -y ./$(basename "$deb")" \
        >"$work/station-apt.log" 2>&1 ||
        { fail "apt install ./$(basename "$deb") failed in an empty root: $(tail -5 "$work/station-apt.log")"; return; }
    [[ $(chroot "$station" testap --version | head -1) == "testap $version" ]] ||
        fail "testap --version in the station root: $(chroot "$station" testap --version 2>&1)"
    chroot "$station" testap-udev --bench-station >"$work/station-udev.log" 2>&1 ||
        fail "testap-udev --bench-station failed in the station root: $(cat "$work/station-udev.log")"
    for rule in 70-testap-seat.rules 71-testap-bench-station.rules; do
        [[ -f $station/etc/udev/rules.d/$rule ]] || fail "testap-udev --bench-station left no $rule"
    done
    [[ ! -e $station/etc/udev/rules.d/70-testap.rules ]] ||
        fail "testap-udev wrote a rule that hides the package's own"
    printf 'N: still mouse\nI: 0003 1d57 fa60 0111\nE: 0.5 0002 0000 1\nE: 0.5 0000 0000 0\n' >"$station/root/still.events"
    # shellcheck disable=SC2016
    "$source_dir/scripts/with-xvfb.sh" 1024x768 bash -c '
        chroot "$1" env HOME=/root DISPLAY="$DISPLAY" testap --replay /root/still.events >"$2/station-window.log" 2>&1 &
        pid=$!
        for _ in $(seq 300); do
            xwininfo -root -tree 2>/dev/null | grep -q "\"Test AP\"" && break
            sleep 0.1
        done
        xwininfo -root -tree | grep -q "\"Test AP\"" || { echo "no window" >&2; kill $pid; exit 1; }
        sleep 1
        kill -TERM $pid
        wait $pid' station "$station" "$work" ||
        fail "the program installed in an empty root showed no window or did not end cleanly: $(cat "$work/station-window.log")"
    # Purged, nothing of it is left: not the rules testap-udev wrote either.
    chroot "$station" sh -c "DEBIAN_FRONTEND=noninteractive apt-get purge -y testap" \
        >"$work/station-purge.log" 2>&1 || fail "apt purge failed: $(tail -3 "$work/station-purge.log")"
    left=$(ls "$station/etc/udev/rules.d" 2>/dev/null | grep testap || true)
    [[ -z $left ]] || fail "purging left these rules: $left"
}
if [[ $(id -u) -eq 0 ]]; then
    station_path
else
    echo "package test: not root, so no empty Debian root to try the station path in"
fi

if ((failures)); then
    echo "package test: $failures failed"
    exit 1
fi
echo "package test: $version made${older:+, upgraded from $older}, run and removed"
