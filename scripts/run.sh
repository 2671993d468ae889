#!/usr/bin/env bash
# Installs what is missing, builds and runs testap. Without a display it runs under Xvfb
# (1920 x 1080), says so, and saves a screenshot of the window after start.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

if [[ -n "${DISPLAY:-}" ]]; then
    exec ./build/testap "$@"
fi

echo "testap: no DISPLAY; running under a virtual display (Xvfb, 1920x1080)."
args=("$@")
if ((${#args[@]} == 0)); then
    # Nobody can move a mouse on a virtual display: play a recorded one instead.
    ./scripts/make-demo-recording.sh build/demo.events 60
    args=(--replay build/demo.events)
    echo "testap: replaying a recorded demo mouse (build/demo.events)."
fi
echo "testap: a screenshot will be saved to build/xvfb-screenshot.png; stop with Ctrl+C."
# Xvfb picks a free display itself and names it on descriptor 3 once it is ready.
ready=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 300); do [[ -s $ready ]] && break; sleep 0.1; done
if [[ ! -s $ready ]]; then
    echo "testap: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(head -1 "$ready")"
./build/testap "${args[@]}" &
app_pid=$!
trap 'kill $app_pid 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true; rm -f "$ready"' EXIT INT TERM
sleep 3
import -window root build/xvfb-screenshot.png 2>/dev/null && echo "testap: saved build/xvfb-screenshot.png"
wait $app_pid
