#!/usr/bin/env bash
# testap --analyze as a script or a line station uses it: exit codes, the JSON keys, the plot.
set -euo pipefail
testap=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expect_exit() { # code args...
    local want=$1
    shift
    set +e
    "$testap" --analyze "$@" >"$work/out" 2>"$work/err"
    local got=$?
    set -e
    [[ $got -eq $want ]] || fail "--analyze $* exited $got, not $want: $(cat "$work/err")"
}

expect_exit 3 "$data/chatter-buttons.events"
grep -q "left 1, right 0" "$work/out" || fail "no chatter on the left button: $(cat "$work/out")"
expect_exit 3 "$data/wheel-bounce.events" --json
for key in reports mean_rate_hz median_us p1_us p99_us stddev_us longest_gap_us lost_reports \
    largest_move buttons wheel_bounces keys faults; do
    grep -q "\"$key\":" "$work/out" || fail "the JSON has no $key"
done
expect_exit 3 "$data/key-chatter.events"
grep -q "key chatter" "$work/out" || fail "no key chatter listed"
# A clean stream: 1000 Hz for two seconds.
awk 'BEGIN { for (i = 0; i < 2000; i++) { t = 10 + i / 1000; printf "E: %.6f 0002 0000 1\nE: %.6f 0000 0000 0\n", t, t } }' >"$work/clean.events"
expect_exit 0 "$work/clean.events" --plot "$work/plot.png"
[[ -s $work/plot.png ]] || fail "no plot written"
# The file's name says its format: a name the plot is not written in is refused, nothing made.
for name in plot.jpg plot.jpeg plot plot.png.bak plot.Svgz; do
    expect_exit 2 "$work/clean.events" --plot "$work/$name"
    grep -q "ending in .png or .svg" "$work/err" || fail "--plot $name gave no reason: $(cat "$work/err")"
    [[ ! -e $work/$name ]] || fail "--plot $name wrote a file"
done
expect_exit 0 "$work/clean.events" --plot "$work/plot.PNG"
[[ $(head -c 8 "$work/plot.PNG" | od -An -tx1 | tr -d ' ') == 89504e470d0a1a0a ]] ||
    fail "plot.PNG is no PNG"
# The path view: x against y, as PNG.
expect_exit 0 "$work/clean.events" --plot "$work/path.png" --view path
[[ $(head -c 8 "$work/path.png" | od -An -tx1 | tr -d ' ') == 89504e470d0a1a0a ]] ||
    fail "--view path wrote no PNG"
expect_exit 2 "$work/clean.events" --plot "$work/p.png" --view sideways
# As SVG: a well-formed drawing of the plot's size, titled with the recording, text as glyphs.
expect_exit 0 "$work/clean.events" --plot "$work/plot.SVG" --view counts
xmllint --noout "$work/plot.SVG" || fail "the SVG plot is not well-formed XML"
grep -q '<svg [^>]*width="1600px" height="800px"' "$work/plot.SVG" || fail "the SVG plot is not 1600 x 800"
grep -q '<use xlink:href="#glyph' "$work/plot.SVG" || fail "the SVG plot has no text"
grep -q "mean rate          1000.0 Hz" "$work/out" || fail "the clean stream is not 1000 Hz: $(cat "$work/out")"

# A hand moves a mouse in bursts with pauses between: the rate is of the bursts. At 1000 Hz and
# at 8000 Hz, each report a little late or early (up to 3 % of the interval).
for hz in 1000 8000; do
    awk -v hz="$hz" 'BEGIN {
        srand(7); t = 10
        for (burst = 0; burst < 5; burst++) {
            for (i = 0; i < hz * (1 + burst / 4); i++) {
                t += (1 + (rand() - 0.5) * 0.06) / hz
                printf "E: %.6f 0002 0000 2\nE: %.6f 0000 0000 0\n", t, t
            }
            t += 0.3 + burst / 10 # the hand rests
        }
    }' >"$work/hand.events"
    expect_exit 0 "$work/hand.events" --json
    rate=$(grep -o '"mean_rate_hz":[0-9.]*' "$work/out" | cut -d: -f2)
    awk -v r="$rate" -v hz="$hz" 'BEGIN { exit !(r > hz * 0.995 && r < hz * 1.005) }' ||
        fail "a hand at $hz Hz reads $rate Hz"
    grep -q '"pauses":4,' "$work/out" || fail "the hand's four rests at $hz Hz: $(cat "$work/out")"
done

# A jig 100 mm long, six strokes along x of 3937 counts each (1000 CPI), back and forth, with
# the hand resting at each stop; one nudge of a few counts is no stroke.
awk 'BEGIN {
    t = 10
    for (s = 0; s < 6; s++) {
        d = (s % 2) ? -1 : 1
        for (i = 0; i < 3937; i++) { t += 0.0005; printf "E: %.6f 0002 0000 %d\nE: %.6f 0000 0000 0\n", t, d, t }
        t += 0.4
    }
    for (i = 0; i < 5; i++) { t += 0.001; printf "E: %.6f 0002 0001 1\nE: %.6f 0000 0000 0\n", t, t }
}' >"$work/jig.events"
expect_exit 0 "$work/jig.events" --travel-mm 100 --intervals "$work/intervals.csv"
grep -q "strokes            6" "$work/out" || fail "six strokes: $(cat "$work/out")"
grep -q "CPI (100.0 mm)      x 1000 over 6 strokes (spread 0.0 %)" "$work/out" ||
    fail "1000 CPI along x: $(cat "$work/out")"
[[ $(wc -l <"$work/intervals.csv") -eq $((6 * 3937 + 5 + 1)) ]] ||
    fail "--intervals: one line a report and the heading, not $(wc -l <"$work/intervals.csv")"
[[ $(sed -n 3p "$work/intervals.csv") == *",500,1,0,0,0" ]] ||
    fail "--intervals line: $(sed -n 3p "$work/intervals.csv")"

# A sensor that glitches inside steady motion: a jump of 300 counts and one report backwards.
awk 'BEGIN {
    t = 10
    for (i = 0; i < 1000; i++) {
        t += 0.001; d = 3
        if (i == 400) d = 300
        if (i == 700) d = -3
        printf "E: %.6f 0002 0000 %d\nE: %.6f 0000 0000 0\n", t, d, t
    }
}' >"$work/glitch.events"
expect_exit 3 "$work/glitch.events"
grep -q "sensor faults      1 jumps, 1 reversals, 0 empty reports" "$work/out" ||
    fail "the sensor's glitches: $(cat "$work/out")"
grep -q "largest movement   300" "$work/out" || fail "the largest move: $(cat "$work/out")"

# A keyboard under rollover: four keys held at once, and a release of a key never pressed.
{
    n=0
    for code in 1e 1f 20 21; do
        printf 'E: 1.%d00000 0001 00%s 1\nE: 1.%d00000 0000 0000 0\n' $n $code $n
        n=$((n + 1))
    done
    for code in 1e 1f 20 21; do
        printf 'E: 2.%d00000 0001 00%s 0\nE: 2.%d00000 0000 0000 0\n' $n $code $n
        n=$((n + 1))
    done
    printf 'E: 3.000000 0001 0022 0\nE: 3.000000 0000 0000 0\n'
} >"$work/rollover.events"
expect_exit 0 "$work/rollover.events" --json
grep -q '"keyboard":{"most_held":4,"lost_presses":1,' "$work/out" ||
    fail "rollover figures: $(cat "$work/out")"

# A recording whose time steps back is damaged, not the device: no chatter, and the line named.
{
    printf 'E: 5.000000 0001 0110 1\nE: 5.000000 0000 0000 0\n'
    printf 'E: 5.100000 0001 0110 0\nE: 5.100000 0000 0000 0\n'
    printf 'E: 1.000000 0001 0110 1\nE: 1.000000 0000 0000 0\n'
    printf 'E: 1.050000 0001 0110 0\nE: 1.050000 0000 0000 0\n'
    printf 'E: 1.053000 0001 0110 1\nE: 1.053000 0000 0000 0\n'
} >"$work/backwards.events"
expect_exit 0 "$work/backwards.events"
grep -q "backwards.events line 5: the time steps back" "$work/err" ||
    fail "the step back is not named: $(cat "$work/err")"

expect_exit 1 /dev/zero
grep -q "not a recording file" "$work/err" || fail "no reason for /dev/zero"
printf '# nothing\n' >"$work/empty.events"
expect_exit 1 "$work/empty.events"
expect_exit 1 /dev/input/event-none

# An empty recording name is a mistake, not a wish for the live devices.
set +e
DISPLAY= "$testap" --replay "" >"$work/out" 2>&1
code=$?
set -e
[[ $code -eq 1 ]] || fail "--replay '' exited $code, not 1"
grep -q "no recording was named" "$work/out" || fail "--replay '' gave no reason: $(cat "$work/out")"

if ((failures)); then
    echo "analyze test: $failures failed"
    exit 1
fi
echo "analyze test: all checks passed"
