#!/usr/bin/env bash
# Installs what is missing, builds and runs testap. Without a display it runs under Xvfb
# (1920 x 1080), says so, and saves a screenshot of the window after start. Started as root
# through sudo, it installs and builds as root and runs the window as the user who called sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

# The window's own run: as the calling user, on the display given.
run_testap() {
    if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
        runuser -u "$SUDO_USER" -- env DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} \
            ./build/testap "$@"
    else
        ./build/testap "$@"
    fi
}

if [[ ${1:-} == --on-virtual-display ]]; then
    shift
    run_testap "$@" &
    app_pid=$!
    trap 'kill $app_pid 2>/dev/null || true' EXIT INT TERM
    sleep 3
    import -window root build/xvfb-screenshot.png 2>/dev/null &&
        echo "testap: saved build/xvfb-screenshot.png"
    wait $app_pid
    exit
fi

./scripts/install-deps.sh
./scripts/build.sh

if [[ -n ${DISPLAY:-} ]]; then
    run_testap "$@"
    exit
fi

echo "testap: no DISPLAY; running under a virtual display (Xvfb, 1920x1080)."
args=("$@")
if ((${#args[@]} == 0)); then
    # Nobody can move a mouse on a virtual display: play a recorded one instead.
    ./scripts/make-demo-recording.sh build/demo.events 60
    args=(--replay build/demo.events)
    # The demo's units go to a results file of its own: the station's results stay as they were.
    export XDG_DATA_HOME=$PWD/build/demo-data
    echo "testap: replaying a recorded demo mouse (build/demo.events)."
fi
echo "testap: a screenshot will be saved to build/xvfb-screenshot.png; stop with Ctrl+C."
exec ./scripts/with-xvfb.sh 1920x1080 "$0" --on-virtual-display "${args[@]}"
