#!/usr/bin/env bash
# Draws the README's picture of the window in use: the built program replays the demo mouse on
# a virtual 1920 x 1080 display with the shipped example plan, and the screen is saved once the
# demo has pressed buttons and drawn its track. Usage: scripts/make-screenshot.sh TESTAP OUT.png
set -euo pipefail
testap=$(realpath "$1")
out=$(realpath -m "$2")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A station folder of its own: the program, the shipped keyboard and plan, records kept apart.
cp "$testap" "$work/testap"
cp "$source_dir/res/keyboard.ini" "$work/"
# A plan the demo mouse (500 reports a second, clicks and scrolls) can pass.
printf '[mouse]\nbuttons = left right\nwheel_up = 1\nmin_report_rate = 450\n' >"$work/testplan.ini"
"$source_dir/scripts/make-demo-recording.sh" "$work/demo.events" 20 >/dev/null
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config SDL_AUDIODRIVER=dummy
# shellcheck disable=SC2016
"$source_dir/scripts/with-xvfb.sh" 1920x1080 bash -c '
    "$1/testap" --replay "$1/demo.events" --serial SN20261216A --operator Lin >/dev/null 2>&1 &
    pid=$!
    sleep 9 # the demo has clicked, scrolled and drawn its track by now
    import -window root "$2"
    kill -TERM $pid
    wait $pid' shot "$work" "$out"
echo "saved $out"
