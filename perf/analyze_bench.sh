#!/usr/bin/env bash
# The cost of `testap --analyze` on ten minutes of an 8000 Hz mouse moved by a hand (bursts of
# steady motion with rests between, a little jitter), with --json and --intervals, as an
# engineer runs it: the time it takes and its peak memory against the budgets (2 s, 100 MB).
# Usage: perf/analyze_bench.sh [TESTAP]
set -euo pipefail
testap=${1:-build/testap}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk 'BEGIN {
    srand(11); t = 100; n = 0
    while (t < 700) {
        for (i = 0; i < 16000; i++) {
            t += (1 + (rand() - 0.5) * 0.04) / 8000
            printf "E: %.6f 0002 0000 %d\nE: %.6f 0002 0001 %d\nE: %.6f 0000 0000 0\n", t, (i % 400 < 200) ? 3 : -3, t, i % 7 - 3, t
            n++
        }
        t += 0.25 # the hand rests
    }
    print n > "/dev/stderr"
}' >"$work/ten-minutes.events" 2>"$work/count"
reports=$(cat "$work/count")
code=0
/usr/bin/time -f "%e %M" -o "$work/cost" "$testap" --analyze "$work/ten-minutes.events" --json \
    --intervals "$work/intervals.csv" >/dev/null || code=$?
# 0: no fault, 3: faults found (the hand's recording has reversals); anything else failed.
if ((code != 0 && code != 3)); then
    echo "analyze_bench: --analyze ended with code $code" >&2
    exit 1
fi
# GNU time puts "Command exited with non-zero status N" first when it did.
read -r seconds kb < <(tail -1 "$work/cost")
# Fails when over either budget.
awk -v s="$seconds" -v kb="$kb" -v n="$reports" -v sz="$(du -h "$work/ten-minutes.events" | cut -f1)" 'BEGIN {
    within = s <= 2 && kb / 1024 <= 100
    printf "analyze: 10 min of an 8000 Hz mouse (%d reports, %s of text) in %.2f s (budget 2 s), peak memory %.0f MB (budget 100 MB): %s\n", n, sz, s, kb / 1024, within ? "ok" : "OVER BUDGET"
    exit within ? 0 : 1
}'
