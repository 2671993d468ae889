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
display_number=99
while [[ -e /tmp/.X11-unix/X$display_number || -e /tmp/.X$display_number-lock ]]; do
    display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=":$display_number"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
./build/testap "${args[@]}" &
app_pid=$!
trap 'kill $app_pid 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true' EXIT INT TERM
sleep 3
import -window root build/xvfb-screenshot.png 2>/dev/null && echo "testap: saved build/xvfb-screenshot.png"
wait $app_pid
