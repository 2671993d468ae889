#!/usr/bin/env bash
# The cost of `testap --analyze` on a minute of an 8000 Hz mouse: the time it takes against
# the time recorded (budget: well under a second per minute of recording).
# Usage: perf/analyze_bench.sh [TESTAP]
set -euo pipefail
testap=${1:-build/testap}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk 'BEGIN {
    for (i = 0; i < 480000; i++) {
        t = 100 + i / 8000
        printf "E: %.6f 0002 0000 %d\nE: %.6f 0000 0000 0\n", t, (i % 400 < 200) ? 1 : -1, t
    }
}' >"$work/minute.events"
start=$(date +%s.%N)
"$testap" --analyze "$work/minute.events" >/dev/null || true
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN {
    t = e - s
    printf "analyze: 60 s of an 8000 Hz mouse (480000 reports) in %.3f s: %.4f s per second recorded (budget: under 1 s per minute, 0.0167)\n", t, t / 60
}'
