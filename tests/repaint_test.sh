#!/usr/bin/env bash
# What the real window shows is what a full repaint of the same state shows. Generated input is
# replayed into the program on a virtual display: strokes whose button is released a moment or
# more after the last movement, clicks, the wheel, keys, the toolbar's pages and the keyboard
# picture. At each quiet moment the screen is taken, xrefresh makes the window repaint all of
# it, and the screen is taken again: no pixel may differ. At several sizes and in both
# languages.
set -euo pipefail
testap=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
export XDG_DATA_HOME="$work/data"
trap 'kill ${app_pid:-} ${xvfb_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
source "$source_dir/tests/xvfb_app.sh"

phases=3
burst=1.6 quiet=5 # seconds of input, then of nothing, in each phase

# Generated input for a screen w x h; the same seed gives the same recording.
recording() { # width height seed
    local w=$1 h=$2
    RANDOM=$3
    echo "N: repaint test mouse"
    echo "I: 0003 1d57 fa60 0111"
    local t p
    for p in $(seq 0 $((phases - 1))); do
        t=$(awk "BEGIN {print 0.5 + $p * ($burst + $quiet)}")
        at() { t=$(awk "BEGIN {printf \"%.4f\", $t + $1}"); }
        # A toolbar button first: Track, Keyboard, Timing or Log, or none.
        local slot=$((RANDOM % 6))
        if ((slot < 4)); then
            local x=$(((slot == 0 ? 0 : slot == 1 ? 1 : slot == 2 ? 4 : 5) * 150 + 75))
            move "$t" -9000 9000
            at 0.02
            move "$t" "$x" -22
            at 0.05
            click "$t"
            at 0.1
        fi
        # Back into the middle, then strokes that end at random delays after their last move.
        move "$t" $((w / 2)) $((-h / 2))
        local s
        for s in $(seq $((1 + RANDOM % 3))); do
            at 0.02
            ev "$t" 1 0x110 1
            local k
            for k in $(seq $((3 + RANDOM % 12))); do
                at 0.008
                move "$t" $((RANDOM % 41 - 20)) $((RANDOM % 41 - 20))
            done
            at "0.$((RANDOM % 5))$((RANDOM % 10))"
            ev "$t" 1 0x110 0
        done
        case $((RANDOM % 4)) in
        0) # the wheel, a few notches either way
            for k in $(seq $((1 + RANDOM % 4))); do
                at 0.03
                ev "$t" 2 0x08 $((RANDOM % 2 ? 1 : -1))
            done ;;
        1) # a right click
            at 0.05
            ev "$t" 1 0x111 1
            at 0.06
            ev "$t" 1 0x111 0 ;;
        2) # keys
            for k in 0x1e 0x30 0x2e; do
                at 0.04
                ev "$t" 1 "$k" 1
                at 0.03
                ev "$t" 1 "$k" 0
            done ;;
        *) ;;
        esac
    done
}

# Takes the screen, has the window repaint all of it, and takes it again.
compare_with_full_repaint() { # label
    import -window root "$work/shown.png"
    xrefresh
    sleep 0.8
    import -window root "$work/repainted.png"
    local differing
    differing=$(compare -metric AE "$work/shown.png" "$work/repainted.png" null: 2>&1 || true)
    if [[ $differing != 0 ]]; then
        local where
        where=$(convert "$work/shown.png" "$work/repainted.png" -compose difference -composite \
            -threshold 0 -trim -format "%wx%h+%X+%Y" info: 2>/dev/null || true)
        fail "$1: $differing pixels differ from a full repaint, within $where"
    fi
}

run() { # width height language seed
    local w=$1 h=$2 lang=$3
    recording "$w" "$h" "$4" >"$work/input.events"
    start_app "$w" "$h" --lang "$lang" --replay "$work/input.events"
    local start p
    start=$(date +%s.%N)
    for p in $(seq 0 $((phases - 1))); do
        # The moment when the phase's input has ended and what it started has settled.
        local due
        due=$(awk "BEGIN {printf \"%.3f\", $start + 0.5 + $p * ($burst + $quiet) + $burst + 1.6}")
        while (($(awk "BEGIN {print ($(date +%s.%N) < $due)}"))); do sleep 0.05; done
        compare_with_full_repaint "${w}x${h} $lang, quiet moment $((p + 1))"
    done
    stop_app
}

run 1280 720 en 1
run 1920 1080 en 2
run 1920 1080 zh_TW 3
run 2560 1440 zh_TW 4

((failures == 0)) || { echo "repaint test: $failures failed"; exit 1; }
echo "repaint test: the screen was a full repaint's at every quiet moment"
