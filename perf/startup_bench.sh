#!/usr/bin/env bash
# Start-up of the real program on a virtual 1920x1080 display: the time from starting the
# process to each phase (libraries loaded, HID devices scanned, display, window, fonts, tests
# and artwork, widgets, the layers and the first frame composed, the first frame shown), the
# median and the slowest of RUNS runs. Twice: on a quiet machine, against the budget of 200 ms
# to the first frame shown, and with the other core kept busy by a loop the script starts
# itself, against 300 ms. Exits 1 when a median is over its budget.
# Usage: perf/startup_bench.sh [TESTAP] [RUNS]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
testap=$(realpath "${1:-$source_dir/build/testap}")
runs=${2:-7}
if [[ -z ${STARTUP_BENCH_INNER:-} ]]; then
    STARTUP_BENCH_INNER=1 exec "$source_dir/scripts/with-xvfb.sh" 1920x1080 "$0" "$testap" "$runs"
fi

work=$(mktemp -d)
busy_pid=""
trap 'kill $busy_pid 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"

measure() { # title budget-ms
    local phases="$work/phases-$2.tsv"
    : >"$phases"
    for run in $(seq "$runs"); do
        local log="$work/run-$run.log"
        local start
        start=$(date +%s%6N)
        TESTAP_STARTUP_TRACE=1 "$testap" 2>"$log" >/dev/null &
        local pid=$!
        for _ in $(seq 500); do
            grep -q "first frame shown" "$log" && break
            sleep 0.02
        done
        kill -TERM $pid 2>/dev/null || true
        wait $pid 2>/dev/null || true
        awk -v start="$start" -v run="$run" '/^testap startup: / {
            phase = $3; for (i = 4; i < NF; ++i) phase = phase " " $i
            printf "%s\t%d\t%.1f\n", phase, run, ($NF - start) / 1000 }' "$log" >>"$phases"
    done
    echo "== $1"
    # One line per phase, in the order the program reaches them.
    awk -F'\t' -v runs="$runs" -v budget="$2" '
        !($1 in seen) { seen[$1] = ++n; order[n] = $1 }
        { ms[$1, ++count[$1]] = $3 }
        END {
            printf "%-34s %10s %10s  (%d runs, ms from starting the process)\n", "phase", "median", "slowest", runs
            for (i = 1; i <= n; ++i) {
                p = order[i]; c = count[p]
                for (a = 1; a <= c; ++a) v[a] = ms[p, a]
                for (a = 1; a <= c; ++a) for (b = a + 1; b <= c; ++b) if (v[b] < v[a]) { t = v[a]; v[a] = v[b]; v[b] = t }
                printf "%-34s %10.1f %10.1f\n", p, v[int((c + 1) / 2)], v[c]
                if (p == "first frame shown") first = v[int((c + 1) / 2)]
            }
            if (first == "") { print "no first frame was shown"; exit 1 }
            printf "first frame shown after %.1f ms (median; budget %d ms): %s\n", first, budget, first <= budget ? "ok" : "OVER BUDGET"
            exit first <= budget ? 0 : 1
        }' "$phases"
}

status=0
measure "a quiet machine" 200 || status=1
# The other core busy, as on a station that also runs the line's other software.
other_core=$(($(nproc) > 1 ? 1 : 0))
if ! command -v taskset >/dev/null; then
    echo "startup_bench: taskset (util-linux) is missing: cannot keep the other core busy" >&2
    exit 1
fi
taskset -c "$other_core" sh -c 'while :; do :; done' &
busy_pid=$!
sleep 0.2
if ! kill -0 $busy_pid 2>/dev/null; then
    echo "startup_bench: the busy loop did not start" >&2
    exit 1
fi
measure "the other core busy (a loop on core $other_core)" 300 || status=1
exit $status
