#!/usr/bin/env bash
# Runs testap.exe under Wine on the virtual display this is started on (1920 x 1080, from
# scripts/test-windows.sh). The window "Test AP" must cover the screen and paint the set-up's
# widgets where the Linux window test finds them; relative pointer moves (which reach Wine as
# raw motion) must change the raw movement totals; Alt+F4 on the keyboard must end the program
# with exit code 0 and leave the unit's record in the station's SQLite file, which
# --results-export then prints; so must the end of the session. Then the command line: the
# device list, a bad option, --analyze of a recording (byte for byte what the Linux program,
# the optional second argument, prints for it), and a replay that draws the lamp and the track,
# which Alt+F4 and a click on Quit end.
set -euo pipefail
exe=$1
linux_testap=${2:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill ${app_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$source_dir/tests/screenshot_checks.sh"

# The units of the station's results file (the default one, in the Wine user's local
# application data) that a device made: replays, which other tests leave there, are no units.
units_recorded() {
    local db
    db=$(find "${WINEPREFIX:?}/drive_c/users" -path '*/AppData/Local/testap/results.db' 2>/dev/null | head -1)
    [[ -n $db ]] || { echo 0; return; }
    python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM units WHERE coalesce(source, \"\") = \"\"").fetchone()[0])' "$db"
}
units_before=$(units_recorded)

read -r w h < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
/usr/lib/wine/wine64 "$exe" >"$work/out.txt" 2>&1 &
app_pid=$!
found=""
for _ in $(seq 600); do
    found=$(xwininfo -root -tree 2>/dev/null | awk '/"Test AP"/ {print $1; exit}')
    [[ -n $found ]] && break
    kill -0 $app_pid 2>/dev/null || break
    sleep 0.1
done
[[ -n $found ]] || { cat "$work/out.txt"; xwininfo -root -tree; } >&2
[[ -n $found ]] || { fail "no window named 'Test AP'"; exit 1; }

geometry=$(xwininfo -id "$found" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
[[ $geometry == "${w}x${h}" ]] || fail "the window is $geometry, not ${w}x${h}"

# The set-up is painted: the Report label and the Quit button where the Linux window shows them.
left=$((w / 2 - 140 > 466 ? w / 2 - 140 : 466)) label=$(((0x20 * 0xC8 + 127) / 255)) quit=$(((0x20 * 0x90 + 127) / 255))
painted() {
    near "$(grey_of "$1" "$left" 80)" $label 2 && near "$(grey_of "$1" $((w - 10)) 8)" $quit 2
}
shot_until 30 "$work/start.png" painted || fail "the Report label or the Quit button is missing"
near "$(grey_of "$work/start.png" $((left - 1)) 80)" 0 2 || fail "left of Report is not background"
near "$(grey_of "$work/start.png" $((left + 279)) 80)" $label 2 || fail "Report does not reach x $((left + 279))"

# The raw movement totals (top left, their second line) change with relative moves.
totals() { convert "$1" -crop 190x16+0+30 +repage "$2"; }
totals "$work/start.png" "$work/totals-before.png"
moved() {
    totals "$1" "$work/totals-after.png"
    [[ $(compare -metric AE "$work/totals-before.png" "$work/totals-after.png" null: 2>&1) != 0 ]]
}
for _ in 1 2 3; do
    xdotool mousemove_relative -- -40 -30
    sleep 0.2
done
shot_until 10 "$work/moved.png" moved || fail "the raw movement totals did not change"
# A unit is a unit once it tests something: movement alone is not enough, a click is.
xdotool click 2
sleep 0.3

# The program ends within 10 s with exit code 0.
expect_exit() { # what ended it
    for _ in $(seq 100); do
        kill -0 $app_pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $app_pid 2>/dev/null; then
        fail "$1 did not end the program"
        return
    fi
    local code=0
    wait $app_pid || code=$?
    [[ $code -eq 0 ]] || fail "the program ended with code $code after $1"
}

# Alt+F4 on the keyboard ends the program.
xdotool key alt+F4
expect_exit "Alt+F4"
units_after=$(units_recorded)
((units_after == units_before + 1)) || fail "$((units_after - units_before)) unit records were written, not 1"
wine() { /usr/lib/wine/wine64 "$exe" "$@"; }
rows=$(wine --results-export - 2>/dev/null | tail -n +2 | tr -d '\r' | grep -c . || true)
((rows == units_after)) || fail "--results-export printed $rows records of $units_after"
wine --list-devices >"$work/list.txt" 2>&1 || fail "--list-devices failed: $(cat "$work/list.txt")"
grep -q "none of the .* HID interfaces is a device of the maker" "$work/list.txt" ||
    fail "--list-devices does not say that no device of the maker is attached"
code=0
wine --no-such-option >/dev/null 2>&1 || code=$?
((code == 2)) || fail "an unknown option ended with code $code, not 2"
# The session ends under a running program (log-off, shut-down): the unit in progress is
# recorded and the program ends with exit code 0.
/usr/lib/wine/wine64 "$exe" >"$work/out.txt" 2>&1 &
app_pid=$!
shot_until 30 "$work/again.png" painted || fail "the window did not come up again"
for _ in 1 2 3; do
    xdotool mousemove_relative -- 40 30
    sleep 0.2
done
xdotool click 2
sleep 1
/usr/lib/wine/wine64 wineboot --end-session >/dev/null 2>&1 || fail "wineboot --end-session failed"
expect_exit "the end of the session"
units_now=$(units_recorded)
((units_now == units_after + 1)) ||
    fail "the end of the session left $((units_now - units_after)) unit records, not 1"

# The same analysis as on Linux, byte for byte.
"$source_dir/scripts/make-demo-recording.sh" "$work/demo.events" 8
code=0
wine --analyze "$work/demo.events" --json >"$work/analysis.json" 2>"$work/analysis.err" || code=$?
((code == 0 || code == 3)) || fail "--analyze ended with code $code: $(cat "$work/analysis.err")"
grep -q '"reports"' "$work/analysis.json" || fail "--analyze printed no report count"
if [[ ! -x $linux_testap ]]; then
    fail "no Linux testap ('$linux_testap') to compare --analyze and --help with"
else
    "$linux_testap" --analyze "$work/demo.events" --json >"$work/analysis-linux.json" 2>/dev/null || true
    cmp -s <(tr -d '\r' <"$work/analysis.json") "$work/analysis-linux.json" ||
        fail "--analyze printed otherwise than on Linux"
    # One option table: both programs list the same options with the same words.
    cmp -s <(wine --help 2>/dev/null | tr -d '\r' | sed -n '/^  --/,/^$/p') \
        <("$linux_testap" --help | sed -n '/^  --/,/^$/p') ||
        fail "--help lists other options than on Linux"
fi

/usr/lib/wine/wine64 "$exe" --replay "$work/demo.events" >"$work/out.txt" 2>&1 &
app_pid=$!
left_held() { has_colour "$1" 204 8 30 32 "#FF0000" && has_colour "$1" 200 100 $((w - 400)) $((h - 200)) "#FF0000"; }
shot_until 30 "$work/replay.png" left_held || fail "lamp L and the red track never showed in the replay"
# While a recording plays, the bench's own keyboard and mouse still end the program.
xdotool key alt+F4
expect_exit "Alt+F4 during a replay"
printf 'N: still mouse\nI: 0003 1d57 fa60 0111\nE: 0.5 0002 0000 1\nE: 0.5 0000 0000 0\nE: 30.0 0002 0000 -1\nE: 30.0 0000 0000 0\n' >"$work/still.events"
/usr/lib/wine/wine64 "$exe" --replay "$work/still.events" >"$work/out.txt" 2>&1 &
app_pid=$!
shot_until 30 "$work/still.png" painted || fail "the still replay's window was not drawn"
xdotool mousemove $((w - 40)) 18 click 1
expect_exit "a click on Quit during a replay"

cp "$work"/start.png "$work"/replay.png "$work"/moved.png "${TESTAP_SCREENSHOT_DIR:-$work}/" 2>/dev/null || true

if ((failures > 0)); then
    cat "$work/out.txt"
    echo "$failures check(s) failed"
    exit 1
fi
echo "testap.exe: full screen, widgets in place, raw movement counted, Alt+F4 ends it, unit recorded, a replay ends by Quit and Alt+F4"
