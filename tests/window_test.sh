#!/usr/bin/env bash
# Runs the real program under Xvfb at two screen sizes, takes a screenshot of each and probes
# pixels at the widgets' places; then checks the message and exit code without a display.
set -euo pipefail
testap=$1
work=$(mktemp -d)
trap 'kill ${app_pid:-} ${xvfb_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

grey_of() { # image x y -> "r,g,b"
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

near() { # "r,g,b" level tolerance
    local IFS=,
    read -r r g b <<<"$1"
    for c in $r $g $b; do
        ((c >= $2 - $3 && c <= $2 + $3)) || return 1
    done
}

free_display() {
    local n=90
    while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
    echo $n
}

run_at() { # width height
    local w=$1 h=$2 n
    n=$(free_display)
    Xvfb ":$n" -screen 0 "${w}x${h}x24" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    "$testap" >"$work/out.txt" 2>&1 &
    app_pid=$!
    local found=""
    for _ in $(seq 100); do
        found=$(xdotool search --onlyvisible --name '^Test AP$' 2>/dev/null | tail -1) && [[ -n $found ]] && break
        sleep 0.1
    done
    [[ -n $found ]] || { cat "$work/out.txt"; xwininfo -root -tree; } >&2
    [[ -n $found ]] || fail "no window named 'Test AP' at ${w}x${h}"
    sleep 1.5
    local shot="$work/shot-${w}x${h}.png"
    import -window root "$shot"

    local geometry
    geometry=$(xwininfo -name 'Test AP' 2>&1 | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
    [[ $geometry == "${w}x${h}" ]] || fail "window is $geometry, not ${w}x${h}"

    local left=$((w / 2 - 140)) label=$(((0x20 * 0xC8 + 127) / 255))
    near "$(grey_of "$shot" $((left - 1)) 80)" 0 2 || fail "left of Report is not background at ${w}x${h}"
    near "$(grey_of "$shot" "$left" 80)" $label 2 || fail "Report does not start at x $left at ${w}x${h}"
    near "$(grey_of "$shot" $((left + 279)) 80)" $label 2 || fail "Report does not reach x $((left + 279))"
    # Right of the label lies the background, perhaps a grid line: as one dash period below.
    [[ $(grey_of "$shot" $((left + 280)) 80) == $(grey_of "$shot" $((left + 280)) 122) ]] ||
        fail "Report reaches past x $((left + 279)) at ${w}x${h}"
    near "$(grey_of "$shot" $((w - 10)) 8)" $(((0x20 * 0x90 + 127) / 255)) 2 || fail "no Quit button at ${w}x${h}"

    kill -0 $app_pid 2>/dev/null || fail "the program ended by itself at ${w}x${h}"
    kill $app_pid 2>/dev/null || true
    wait $app_pid 2>/dev/null || true
    kill $xvfb_pid 2>/dev/null || true
    wait $xvfb_pid 2>/dev/null || true
    app_pid="" xvfb_pid=""
    cp "$shot" "${TESTAP_SCREENSHOT_DIR:-$work}/" 2>/dev/null || true
}

run_at 1024 768
run_at 1920 1080

# Without a display: a clear message and exit code 1.
set +e
DISPLAY=:4242 timeout 20 "$testap" >"$work/none.txt" 2>&1
code=$?
set -e
[[ $code -eq 1 ]] || fail "exit code $code without a display"
grep -q "cannot open a display" "$work/none.txt" || fail "no message without a display: $(cat "$work/none.txt")"

if ((failures)); then
    echo "window test: $failures failed"
    exit 1
fi
echo "window test: all checks passed"
