#!/usr/bin/env bash
# The CPU the real program uses while nothing happens: it runs on a virtual 1920x1080 display
# with no input for SECONDS (default 10) after it has settled, and prints the share of one core
# that each of its threads and the whole process used, against the budget of 1 %.
# Usage: perf/idle_cpu.sh [TESTAP] [SECONDS]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
testap=$(realpath "${1:-$source_dir/build/testap}")
seconds=${2:-10}
if [[ -z ${IDLE_CPU_INNER:-} ]]; then
    IDLE_CPU_INNER=1 exec "$source_dir/scripts/with-xvfb.sh" 1920x1080 "$0" "$testap" "$seconds"
fi

work=$(mktemp -d)
export XDG_DATA_HOME="$work/data"
"$testap" >"$work/out.txt" 2>&1 &
pid=$!
trap 'kill -TERM $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 3 # start-up, the first frame, the device scan

# Nanoseconds on a CPU per thread, from the scheduler's own accounts.
sample() {
    for task in /proc/$pid/task/*; do
        printf '%s\t%s\t%s\n' "${task##*/}" "$(tr ' ' '_' <"$task/comm")" "$(cut -d' ' -f1 "$task/schedstat")"
    done
}
sample >"$work/before.tsv"
sleep "$seconds"
sample >"$work/after.tsv"
awk -F'\t' -v seconds="$seconds" '
    NR == FNR { before[$1] = $3; next }
    { used = ($3 - before[$1]) / 1e9 / seconds * 100; total += used
      printf "  %-16s %6.2f %% of a core\n", $2, used }
    END {
        printf "idle for %d s: %.2f %% of a core (budget 1 %%): %s\n", seconds, total, total <= 1 ? "ok" : "OVER BUDGET"
        exit total <= 1 ? 0 : 1
    }' "$work/before.tsv" "$work/after.tsv"
