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
grep -q "mean rate          1000.0 Hz" "$work/out" || fail "the clean stream is not 1000 Hz: $(cat "$work/out")"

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
