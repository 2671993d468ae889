#!/usr/bin/env bash
# Runs the real program under Xvfb at two screen sizes, replaying a made-up mouse, takes a
# screenshot of each and probes pixels at the widgets' places; replays the real recording of a
# gaming mouse; checks that each run left its unit record; then checks the message and exit
# code without a display.
set -euo pipefail
testap=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
devices=$source_dir/tests/data/devices
work=$(mktemp -d)
# The unit records of these runs go to a results file of the test's own.
export XDG_DATA_HOME="$work/data"
"$source_dir/scripts/make-demo-recording.sh" "$work/demo.events" 8
trap 'kill ${app_pid:-} ${xvfb_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$source_dir/tests/screenshot_checks.sh"

source "$source_dir/tests/xvfb_app.sh"

run_at() { # width height
    local w=$1 h=$2
    start_app "$w" "$h" --replay "$work/demo.events"
    # The demo holds the left button from 1.5 s to 4.5 s after its start, drawing as it moves.
    local shot="$work/shot-${w}x${h}.png"
    left_held() { has_colour "$1" 204 8 30 32 "#FF0000" && has_colour "$1" 200 100 $((w - 400)) $((h - 200)) "#FF0000"; }
    shot_until 10 "$shot" left_held || fail "lamp L and the red track never showed at ${w}x${h}"

    local geometry
    geometry=$(xwininfo -name 'Test AP' 2>&1 | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
    [[ $geometry == "${w}x${h}" ]] || fail "window is $geometry, not ${w}x${h}"

    local left=$((w / 2 - 140 > 466 ? w / 2 - 140 : 466)) label=$(((0x20 * 0xC8 + 127) / 255))
    near "$(grey_of "$shot" $((left - 1)) 80)" 0 2 || fail "left of Report is not background at ${w}x${h}"
    near "$(grey_of "$shot" "$left" 80)" $label 2 || fail "Report does not start at x $left at ${w}x${h}"
    near "$(grey_of "$shot" $((left + 279)) 80)" $label 2 || fail "Report does not reach x $((left + 279))"
    # Right of the label lies the background, perhaps a grid line: as one dash period below.
    [[ $(grey_of "$shot" $((left + 280)) 80) == $(grey_of "$shot" $((left + 280)) 122) ]] ||
        fail "Report reaches past x $((left + 279)) at ${w}x${h}"
    near "$(grey_of "$shot" $((w - 10)) 8)" $(((0x20 * 0x90 + 127) / 255)) 2 || fail "no Quit button at ${w}x${h}"

    stop_app
    # A station without sound gets the program's one line about it, none of ALSA's own.
    ! grep -q '^ALSA lib' "$work/out.txt" || fail "ALSA's lines on standard error: $(grep -c '^ALSA lib' "$work/out.txt")"
    cp "$shot" "${TESTAP_SCREENSHOT_DIR:-$work}/" 2>/dev/null || true
}

run_at 1024 768
run_at 1920 1080

# A recorded mouse clicks "Keyboard" in the toolbar, then a recorded keyboard holds A: the
# picture shows A white and the idle Esc dark grey, as placed by the shipped keyboard.ini, on
# the smallest screen it is made for.
cat >"$work/keyboard.events" <<'EVENTS'
E: 0.500000 0002 0000 -5000
E: 0.500000 0002 0001 5000
E: 0.500000 0000 0000 0
E: 0.600000 0002 0000 200
E: 0.600000 0002 0001 -20
E: 0.600000 0000 0000 0
E: 1.000000 0001 0110 1
E: 1.000000 0000 0000 0
E: 1.100000 0001 0110 0
E: 1.100000 0000 0000 0
E: 1.500000 0001 001e 1
E: 1.500000 0000 0000 0
E: 8.000000 0001 001e 0
E: 8.000000 0000 0000 0
EVENTS
start_app 1024 768 --replay "$work/keyboard.events"
a_held() { near "$(grey_of "$1" 92 558)" 255 2; }
shot_until 10 "$work/keyboard.png" a_held || fail "the held A is not white"
near "$(grey_of "$work/keyboard.png" 15 403)" 64 2 || fail "the idle Esc is not dark grey"
has_colour "$work/keyboard.png" 89 555 41 41 "#000000" || fail "A has no black caption"
# The whole picture fits 1024 wide: the keypad's Enter ends left of the screen's edge.
near "$(grey_of "$work/keyboard.png" 1000 660)" 64 2 || fail "the keypad is cut off at 1024"
stop_app

# A recorded mouse works the device pages: "Modes" opens the mode list, a double click on
# "2.4G Mouse Paring" opens the receiver list, "Devices" opens the device list, "Quit" ends
# the program with exit code 0.
{
    move 0.5 -5000 5000 # to (0, 767)
    move 0.6 350 -22    # "Modes"
    click 1.0
    move 1.5 50 -465 # row 2 of the mode list
    click 2.0
    click 2.2
    move 5.0 100 465 # "Devices"
    click 5.5
    move 8.0 479 -726 # "Quit"
    click 8.5
} >"$work/pages.events"
start_app 1024 768 --replay "$work/pages.events"
list_shown() { near "$(grey_of "$1" 15 163)" 160 2; }
devices_on() { list_shown "$1" && near "$(grey_of "$1" 590 732)" $(((0x40 * 0xDE + 127) / 255)) 2; }
shot_until 10 "$work/receivers.png" list_shown || fail "the receiver list is not shown"
shot_until 10 "$work/devices.png" devices_on || fail "the device list is not shown with Devices on"
app_ended_by "Quit"

# The timing page through the real window on a full-HD screen: "Timing" opens it, two seconds
# at 1000 Hz show as dots in the interval view with the median line at 1 ms; ↑ twice zooms in
# to 2.5 s, → twice pans to the newest reports (and the long moves to the button out of view),
# and V switches to the counts view, x and y in their two colours.
{
    move 0.5 -5000 5000 # to (0, 1079)
    move 0.6 675 -22    # "Timing"
    click 1.0
    for i in $(seq 0 1999); do
        t=$(awk "BEGIN {printf \"%.6f\", 1.5 + $i / 1000}")
        move "$t" $((i % 2 ? 3 : -3)) $((i % 2 ? 6 : -6))
    done
    ev 4.6 1 0x67 1 # up
    ev 4.65 1 0x67 0
    ev 4.8 1 0x67 1
    ev 4.85 1 0x67 0
    ev 4.9 1 0x6a 1 # right
    ev 4.92 1 0x6a 0
    ev 4.94 1 0x6a 1
    ev 4.96 1 0x6a 0
    ev 5.0 1 0x2f 1 # V
    ev 5.05 1 0x2f 0
} >"$work/timing.events"
start_app 1920 1080 --replay "$work/timing.events"
# The plot spans x 90 to about 1410 and y 226 to 939 (its top and bottom rows hold the counts'
# extremes); 1 ms lies near row 716.
intervals_shown() { has_colour "$1" 120 706 1200 20 "#40C0FF" && has_colour "$1" 120 706 1200 20 "#20E040"; }
counts_shown() { has_colour "$1" 120 220 1200 730 "#FFA040" && has_colour "$1" 120 220 1200 730 "#40C0FF"; }
shot_until 10 "$work/timing-intervals.png" intervals_shown || fail "no dots and median at 1 ms on the timing page"
shot_until 10 "$work/timing-counts.png" counts_shown || fail "V did not switch the timing page to counts"
stop_app

# Units through the real window into a real results file, from a bench folder with its own
# plan and results: a unit ended by the left+right chord that never pressed right alone fails
# with "missing: right button" and sounds the low tone; the chord itself and a click on Quit
# after it leave no record; a broken plan gives ERROR records and never a pass.
bench="$work/bench"
mkdir -p "$bench"
cp "$testap" "$bench/testap"
cp "$(dirname "$testap")/keyboard.ini" "$bench/"
printf '[results]\nfile = %s\n[station]\nstation = bench-1\n' "$bench/results.db" >"$bench/testap.ini"
printf '[mouse]\nbuttons = left right\n' >"$bench/testplan.ini"
{
    move 0.5 -5000 5000 # to (0, 767)
    move 1.0 40 -10     # on the Track toggle: its click is no test of the left button
    click 1.5
    move 1.6 360 -400   # on nothing: this click is
    click 1.8
    ev 2.0 1 0x110 1 # the chord: left, then right, then both up
    ev 2.1 1 0x111 1
    ev 2.3 1 0x110 0
    ev 2.3 1 0x111 0
    move 3.0 579 -352 # "Quit"
    click 3.5
} >"$work/chord.events"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/tones.raw"
built=$testap testap="$bench/testap"
start_app 1024 768 --replay "$work/chord.events"
for _ in $(seq 100); do
    kill -0 $app_pid 2>/dev/null || break
    sleep 0.1
done
kill -0 $app_pid 2>/dev/null && fail "Quit after the chord did not end the program"
kill $app_pid $xvfb_pid 2>/dev/null || true
wait $app_pid $xvfb_pid 2>/dev/null || true
app_pid="" xvfb_pid=""
unset SDL_AUDIODRIVER SDL_DISKAUDIOFILE
csv=$("$bench/testap" --results-export - --include-recordings 2>&1 | tail -n +2) || true
[[ $(grep -c . <<<"$csv") -eq 1 ]] || fail "the chord's unit left $(grep -c . <<<"$csv") records, not 1: $csv"
grep -q 'FAIL' <<<"$csv" || fail "the chord-ended unit is not FAIL: $csv"
grep -q 'missing: right button' <<<"$csv" || fail "the record does not say right is missing: $csv"
grep -q 'chord.events' <<<"$csv" || fail "the record does not name its recording: $csv"
low=$(sox -t raw -r 48000 -e signed -b 16 -c 1 "$work/tones.raw" -n silence 1 0.002 1% \
    reverse silence 1 0.002 1% reverse stat 2>&1 | awk '/Rough   frequency/ {print $3}') || true
[[ -n $low ]] && ((low > 180 && low < 260)) || fail "no low tone for the FAIL (heard ${low:-nothing} Hz)"

# FIFOs in place of the settings and the keyboard layout hold nothing up: they are not read.
mv "$bench/keyboard.ini" "$bench/keyboard.ini.kept"
mkfifo "$bench/testap.ini.fifo" "$bench/keyboard.ini"
mv "$bench/testap.ini" "$bench/testap.ini.kept"
mv "$bench/testap.ini.fifo" "$bench/testap.ini"
start_app 1024 768
for _ in $(seq 100); do
    grep -q "keyboard.ini is not a regular file" "$work/out.txt" && break
    sleep 0.1
done
grep -q "keyboard.ini is not a regular file" "$work/out.txt" ||
    fail "a FIFO for keyboard.ini is not named: $(cat "$work/out.txt")"
report_shown() { near "$(grey_of "$1" 470 80)" $(((0x20 * 0xC8 + 127) / 255)) 2; }
shot_until 10 "$work/fifo.png" report_shown || fail "no window over FIFOs"
stop_app
rm -f "$bench/keyboard.ini" "$bench/testap.ini"
mv "$bench/keyboard.ini.kept" "$bench/keyboard.ini"
mv "$bench/testap.ini.kept" "$bench/testap.ini"

printf '[mouse]\nbuttons = left thumb\n' >"$bench/testplan.ini"
{
    move 0.5 40 40
    click 1.0
} >"$work/click.events"
start_app 1024 768 --replay "$work/click.events"
plan_line() { # white text on red
    local r g b
    IFS=, read -r r g b <<<"$(grey_of "$1" 12 162)"
    has_colour "$1" 20 165 600 20 "#FFFFFF" && ((r > 90 && g < 40 && b < 40))
}
shot_until 10 "$work/broken-plan.png" plan_line || fail "no red line says the plan is not used"
sleep 1.5 # the click at 1 s
stop_app
outcomes=$("$bench/testap" --results-export - --include-recordings 2>&1 | tail -n +2) || true
grep -q 'ERROR' <<<"$outcomes" || fail "a unit under a broken plan is not ERROR: $outcomes"
grep -q 'PASS' <<<"$outcomes" && fail "a unit under a broken plan passed: $outcomes"

# The verdict's cases through the real window, each replay a unit of its own in the bench's
# file (told apart by the recording's name): a plan that is there and cannot be read is an
# ERROR; a high-resolution wheel's quarters count one notch each way; movement after the chord
# is no unit; the last CPI stroke counts when a rest and then the chord follow it; a key that
# bounced before the space bar keeps its name.
unit_of() { # recording-name: its records, one a line
    "$bench/testap" --results-export - --include-recordings 2>&1 | tail -n +2 | grep "$1" || true
}
replay_unit() { # plan-text recording-name (in $work)
    if [[ -n $1 ]]; then printf '%s' "$1" >"$bench/testplan.ini"; fi
    start_app 1024 768 --replay "$work/$2"
    sleep "$(awk '/^E:/ {t = $2} END {print t + 1.5}' "$work/$2")"
    stop_app
}
rm -f "$bench/testplan.ini"
ln -s "$work/share-not-mounted/testplan.ini" "$bench/testplan.ini"
{
    move 0.5 400 300
    click 1.0
} >"$work/dangling.events"
replay_unit "" dangling.events
rm -f "$bench/testplan.ini"
record=$(unit_of dangling.events)
grep -q 'ERROR' <<<"$record" || fail "a plan linked to nothing is not an ERROR: $record"
grep -q 'cannot be read' <<<"$record" || fail "the ERROR does not say the plan cannot be read: $record"

hires() { # seconds value notch
    printf 'E: %s 0002 000b %d\n' "$1" "$2"
    if (($3)); then printf 'E: %s 0002 0008 %d\n' "$1" "$3"; fi
    printf 'E: %s 0000 0000 0\n' "$1"
}
chord_at() { # seconds
    ev "$1" 1 0x110 1
    ev "$(awk "BEGIN {print $1 + 0.1}")" 1 0x111 1
    ev "$(awk "BEGIN {print $1 + 0.3}")" 1 0x110 0
    ev "$(awk "BEGIN {print $1 + 0.3}")" 1 0x111 0
}
{
    move 0.5 400 300
    hires 1.0 30 0
    hires 1.02 30 0
    hires 1.04 30 0
    hires 1.06 30 1
    hires 1.5 -30 0
    hires 1.52 -30 0
    hires 1.54 -30 0
    hires 1.56 -30 -1
    chord_at 2.0
} >"$work/hires.events"
replay_unit $'[mouse]\nwheel_up = 3\nwheel_down = 3\n' hires.events
record=$(unit_of hires.events)
grep -q 'FAIL' <<<"$record" || fail "one notch each way in quarters passed three each: $record"
grep -q 'wheel up 1 of 3, wheel down 1 of 3' <<<"$record" ||
    fail "the quarters are not one notch each way: $record"

{
    move 0.5 400 300
    click 1.0
    for i in $(seq 0 699); do move "$(awk "BEGIN {printf \"%.6f\", 1.2 + $i / 500}")" 1 0; done
    chord_at 3.0
    for i in $(seq 0 699); do move "$(awk "BEGIN {printf \"%.6f\", 3.6 + $i / 500}")" 0 1; done
} >"$work/after.events"
replay_unit $'[mouse]\nbuttons = left\nmin_report_rate = 400\n' after.events
record=$(unit_of after.events)
[[ $(grep -c . <<<"$record") -eq 1 ]] || fail "movement after the chord made a unit: $record"
grep -q 'PASS' <<<"$record" || fail "the unit before the movement did not pass: $record"

{
    move 0.5 400 300
    t=1.0
    for stroke in 1 2 3; do
        for i in $(seq 0 99); do
            move "$(awk "BEGIN {printf \"%.6f\", $t + $i / 1000}")" 10 0
        done
        t=$(awk "BEGIN {print $t + 0.5}")
    done
    chord_at "$(awk "BEGIN {print $t + 0.3}")"
} >"$work/strokes.events"
replay_unit $'[mouse]\ncpi = 1000\ntravel_mm = 25.4\ncpi_strokes = 3\n' strokes.events
record=$(unit_of strokes.events)
grep -q 'PASS' <<<"$record" || fail "three strokes, a rest and the chord did not pass: $record"

{
    ev 1.0 1 1 1 # Esc
    ev 1.05 1 1 0
    ev 1.3 1 30 1 # A, and its bounce 4 ms after the release
    ev 1.34 1 30 0
    ev 1.344 1 30 1
    ev 1.38 1 30 0
    ev 1.6 1 88 1 # F12
    ev 1.65 1 88 0
    ev 2.0 1 57 1 # the space bar clears the screen
    ev 2.05 1 57 0
} >"$work/keys.events"
replay_unit $'[keyboard]\nkeys = 0x01 0x1E 0x58\n' keys.events
record=$(unit_of keys.events)
grep -q 'FAIL' <<<"$record" || fail "a keyboard whose A bounced did not fail: $record"
grep -qE 'key A chatter' <<<"$record" || fail "the chatter lost its key across the space bar: $record"
rm -f "$bench/testplan.ini"
testap=$built

# Without a readable HID device, --list-devices says so and exits 1.
if ! compgen -G "/dev/hidraw*" >/dev/null; then
    set +e
    "$testap" --list-devices >"$work/list.txt" 2>&1
    code=$?
    set -e
    [[ $code -eq 1 ]] || fail "--list-devices exit code $code without devices"
    grep -q "no HID device can be read" "$work/list.txt" || fail "--list-devices gave no reason"
fi

# The real recording of a 5-button gaming mouse: its left and right clicks draw red and blue
# dots, and the display's pointer stays the bench's: where the bench's mouse left it.
recording="$devices/evemu/Saitek_Cyborg_R.A.T.5_Mouse.events"
start_app 1024 768 --replay "$recording"
    xdotool mousemove 10 700
    before=$(xdotool getmouselocation | cut -d' ' -f1-2)
    both_tracks() { has_colour "$1" 0 100 1024 600 "#FF0000" && has_colour "$1" 0 100 1024 600 "#0000FF"; }
    shot_until 15 "$work/saitek.png" both_tracks || fail "no red and blue tracks from the clicks"
    after=$(xdotool getmouselocation | cut -d' ' -f1-2)
    [[ $before == "$after" ]] || fail "the replay moved the bench's pointer ($before, then $after)"
stop_app

# While a recording plays, the bench's own mouse and keyboard reach the window through the
# display server: a click beside Quit leaves the program running, a click on Quit ends it, and
# so does Alt+F4, each with code 0; the replayed mouse moving all the while (the demo) does not
# take the pointer away.
printf 'N: still mouse\nI: 0003 1d57 fa60 0111\n' >"$work/still.events"
{ ev 0.5 2 0 1; ev 30.0 2 0 -1; } >>"$work/still.events"
start_app 1024 768 --replay "$work/demo.events"
sleep 1
xdotool mousemove 900 18 click 1
sleep 1
kill -0 $app_pid 2>/dev/null || fail "a click beside Quit ended the replay"
xdotool mousemove 980 18 click 1
app_ended_by "a click on Quit during a replay"
start_app 1024 768 --replay "$work/still.events"
sleep 1
xdotool mousemove 500 400 key alt+F4
app_ended_by "Alt+F4 during a replay"

# Every run above was a unit, recorded when the program quit (by SIGTERM or Quit): the
# station's file holds them, and the summary and the CSV export agree on how many. They were
# replayed recordings, which the summary leaves out unless asked.
summary=$("$testap" --results-summary --include-recordings 2>&1) ||
    fail "--results-summary failed: $summary"
tested=$(awk '/^[0-9][0-9][0-9][0-9]-/ {n += $2} END {print n + 0}' <<<"$summary")
((tested >= 4)) || fail "$tested units recorded by four runs: $summary"
rows=$("$testap" --results-export - --include-recordings | tail -n +2 | wc -l)
[[ $rows -eq $tested ]] || fail "the CSV holds $rows units, the summary $tested"
production=$("$testap" --results-export - | tail -n +2 | wc -l)
((production == 0)) || fail "$production replayed units counted as production"

# One copy tests devices on a display: a second says so, shows no window of its own and ends
# with code 1; the first runs on. A replay may run beside it.
start_app 1024 768
set +e
timeout 20 "$testap" >"$work/second.txt" 2>&1
code=$?
set -e
[[ $code -eq 1 ]] || fail "a second copy ended with code $code, not 1"
grep -q "another copy of testap already tests devices on display $DISPLAY" "$work/second.txt" ||
    fail "a second copy did not say that another runs: $(cat "$work/second.txt")"
windows=$(xwininfo -root -tree 2>/dev/null | grep -c '"Test AP"' || true)
[[ $windows -eq 1 ]] || fail "$windows windows named 'Test AP' after a second copy started"
timeout 20 "$testap" --replay "$work/demo.events" >"$work/beside.txt" 2>&1 &
beside_pid=$!
sleep 1
grep -q "another copy" "$work/beside.txt" && fail "a replay was refused beside a live copy"
kill $beside_pid 2>/dev/null || true
wait $beside_pid 2>/dev/null || true
stop_app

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
