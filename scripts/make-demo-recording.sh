#!/usr/bin/env bash
# Writes an evemu recording of a made-up 5-button mouse at 500 reports per second, with the
# jitter of a real one (up to 0.3 ms either way) and a few late reports:
#   0.0-1.5 s  circles
#   1.5-4.5 s  the left button held while drawing a wave
#   5.0-6.0 s  the right button held while moving down
#   6.5 s      three wheel notches away from the user, in high resolution
#   7.0 s      the side button (button 4) clicked
#   then circles until SECONDS_LONG (default 20) seconds.
# Usage: make-demo-recording.sh OUT [SECONDS_LONG]
set -euo pipefail
out=$1
length=${2:-20}
awk -v length_s="$length" 'BEGIN {
    t = 1000.0; step = 0.002; n = int(length_s / step)
    pi = 3.14159265
    print "# EVEMU 1.3"
    print "N: Test AP demo mouse"
    for (i = 0; i < n; i++) {
        s = i * step
        jitter = 0.0003 * sin(i * 12.9898) * cos(i * 4.1414)
        if (i % 997 == 500) jitter += 0.0015
        ts = sprintf("%.6f", t + s + jitter)
        if (s < 1.5 || s >= 7.5) { dx = int(6 * cos(s * 2 * pi)); dy = int(6 * sin(s * 2 * pi)) }
        else if (s < 4.5) { dx = 1; dy = int(4 * sin(s * 6)) }
        else if (s < 6.0) { dx = 0; dy = (s >= 5.0) ? 1 : 0 }
        else { dx = 0; dy = 0 }
        if (i == int(1.5 / step)) print "E: " ts " 0001 0110 1"
        if (i == int(4.5 / step)) print "E: " ts " 0001 0110 0"
        if (i == int(5.0 / step)) print "E: " ts " 0001 0111 1"
        if (i == int(6.0 / step)) print "E: " ts " 0001 0111 0"
        if (i == int(6.5 / step) || i == int(6.6 / step) || i == int(6.7 / step)) {
            print "E: " ts " 0002 0008 1"
            print "E: " ts " 0002 000b 120"
        }
        if (i == int(7.0 / step)) print "E: " ts " 0001 0113 1"
        if (i == int(7.1 / step)) print "E: " ts " 0001 0113 0"
        if (dx != 0) print "E: " ts " 0002 0000 " dx
        if (dy != 0) print "E: " ts " 0002 0001 " dy
        print "E: " ts " 0000 0000 0"
    }
}' >"$out"
