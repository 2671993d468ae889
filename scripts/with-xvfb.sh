#!/usr/bin/env bash
# Runs a command on a virtual display of the given size: with-xvfb.sh WIDTHxHEIGHT COMMAND...
set -euo pipefail
size=$1
shift
ready=$(mktemp)
# Xvfb picks a free display itself and names it on descriptor 3 once it is ready. -noreset: a
# server that starts over when its last client leaves (xdpyinfo below) can turn the next away.
# In a session of its own: Ctrl+C reaches the program, which quits in order (writing its
# records) while the display is still there; the trap below ends the display after it.
setsid Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 300); do [[ -s $ready ]] && break; sleep 0.1; done
if [[ ! -s $ready ]]; then
    echo "with-xvfb: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(head -1 "$ready")"
# The display is named before it always takes clients: wait until one gets through.
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
done
"$@"
