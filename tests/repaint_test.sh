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

# Generated input for a screen w x h; the same seed gives the same recording. awk draws the
# numbers: bash's RANDOM is reseeded by the subshells a generator in bash forks. Each phase
# starts from the bottom-left corner, so no stroke wanders off to Quit whatever came before.
recording() { # width height seed
    echo "N: repaint test mouse"
    echo "I: 0003 1d57 fa60 0111"
    awk -v w="$1" -v h="$2" -v seed="$3" -v phases=$phases -v burst=$burst -v quiet=$quiet '
        # Codes in decimal: mawk reads no hex constants (272 BTN_LEFT, 273 BTN_RIGHT, 8 REL_WHEEL).
        function pick(n) { return int(rand() * n) }
        function syn() { printf "E: %.4f 0000 0000 0\n", t }
        function ev(type, code, value) { printf "E: %.4f %04x %04x %d\n", t, type, code, value; syn() }
        function move(dx, dy) {
            printf "E: %.4f 0002 0000 %d\nE: %.4f 0002 0001 %d\n", t, dx, t, dy; syn()
        }
        function press(code, hold) { ev(1, code, 1); t += hold; ev(1, code, 0) }
        BEGIN {
            srand(seed)
            for (p = 0; p < phases; ++p) {
                t = 0.5 + p * (burst + quiet)
                move(-9000, 9000)
                # A toolbar button first: Track, Keyboard, Timing or Log, or none.
                slot = pick(6)
                if (slot < 4) {
                    t += 0.02; move((slot < 2 ? slot : slot + 2) * 150 + 75, -22)
                    t += 0.05; press(272, 0.05)
                    t += 0.1; move(-9000, 9000)
                }
                # Into the middle, then strokes that end at random delays after their last move.
                t += 0.02; move(int(w / 2), -int(h / 2))
                strokes = 1 + pick(3)
                for (s = 0; s < strokes; ++s) {
                    t += 0.02; ev(1, 272, 1)
                    moves = 3 + pick(12)
                    for (k = 0; k < moves; ++k) { t += 0.008; move(pick(41) - 20, pick(41) - 20) }
                    t += pick(50) / 100; ev(1, 272, 0)
                }
                what = pick(4)
                if (what == 0) { # the wheel, a few notches either way
                    notches = 1 + pick(4)
                    for (k = 0; k < notches; ++k) { t += 0.03; ev(2, 8, pick(2) ? 1 : -1) }
                } else if (what == 1) { # a right click
                    t += 0.05; press(273, 0.06)
                } else if (what == 2) { # keys
                    split("30 48 46", keys, " ")
                    for (k = 1; k <= 3; ++k) { t += 0.04; press(keys[k], 0.03) }
                }
            }
        }'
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
