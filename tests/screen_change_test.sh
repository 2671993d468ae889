#!/usr/bin/env bash
# A new resolution on a bare X station (no window manager): the window follows the screen to
# its new size and lays itself out as a fresh start at that size would. Xephyr, nested in
# Xvfb, is the display whose resolution xrandr changes (Xvfb's own cannot change).
set -euo pipefail
testap=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy
trap 'kill ${app_pid:-} ${xephyr_pid:-} ${xvfb_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$source_dir/tests/xvfb_app.sh"

command -v Xephyr >/dev/null || {
    echo "screen change test: Xephyr is not installed (scripts/install-deps.sh installs it)"
    exit 77
}

start_xvfb 1920 1080
ready="$work/xephyr.display"
: >"$ready"
Xephyr -displayfd 3 -screen 1920x1080 -resizeable -noreset -nolisten tcp 3>"$ready" \
    >"$work/xephyr.txt" 2>&1 &
xephyr_pid=$!
for _ in $(seq 300); do
    [[ -s $ready ]] && break
    sleep 0.1
done
[[ -s $ready ]] || { cat "$work/xephyr.txt"; fail "Xephyr did not start"; exit 1; }
export DISPLAY=":$(head -1 "$ready")"
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
done

# Starts the program on the nested display and waits for its window at the screen's size.
run_app() { # width height
    "$testap" >"$work/out.txt" 2>&1 &
    app_pid=$!
    window_at "$1" "$2" || { cat "$work/out.txt"; fail "no window of $1x$2"; }
}

window_at() { # width height
    local id size
    for _ in $(seq 100); do
        id=$(xwininfo -root -tree 2>/dev/null | awk '/"Test AP"/ {print $1; exit}')
        if [[ -n $id ]]; then
            size=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
            [[ $size == "$1x$2" ]] && return 0
        fi
        sleep 0.1
    done
    echo "the window is ${size:-missing}" >&2
    return 1
}

# The screen with the pointer's counters covered: the pointer keeps where it was counted.
screen_shot() { # file
    sleep 1.5 # the frame after the new layout, and the tick's labels
    import -window root "$1.full.png"
    convert "$1.full.png" -fill black -draw "rectangle 0,0 200,80" "$1"
}

for size in 1024x768 1280x1024; do
    w=${size%x*} h=${size#*x}
    xrandr -s 1920x1080 >/dev/null 2>&1 || xrandr -s 0 >/dev/null 2>&1 || true
    run_app 1920 1080
    xrandr -s "$size" 2>&1 | grep -v gamma || true
    if window_at "$w" "$h"; then
        screen_shot "$work/changed.png"
    else
        fail "the window did not follow the screen to $size"
    fi
    kill -TERM $app_pid
    wait $app_pid || fail "SIGTERM ended the program after the change with code $?"
    run_app "$w" "$h"
    screen_shot "$work/fresh.png"
    kill -TERM $app_pid
    wait $app_pid || true
    if [[ -f $work/changed.png ]]; then
        differing=$(compare -metric AE "$work/changed.png" "$work/fresh.png" null: 2>&1 || true)
        [[ $differing == 0 ]] ||
            fail "at $size the changed window differs from a fresh start in $differing pixels"
    fi
    rm -f "$work"/changed.png "$work"/fresh.png
done

kill $xephyr_pid $xvfb_pid 2>/dev/null || true
[[ $failures -eq 0 ]] || exit 1
echo "screen change test: the window follows a new resolution and lays out as a fresh start"
