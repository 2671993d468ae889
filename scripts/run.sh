#!/usr/bin/env bash
# Installs what is missing, builds and runs testap. Without a display it runs under Xvfb
# (1920 x 1080), says so, and saves a screenshot of the window after start. Started as root
# through sudo, it installs the packages as root and does everything else (the build, the demo,
# the window) as the user who called sudo, whose next run finds nothing of root's in the way.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --on-virtual-display ]]; then
    shift
    ./build/testap "$@" &
    app_pid=$!
    trap 'kill $app_pid 2>/dev/null || true' EXIT INT TERM
    sleep 3
    import -window root build/xvfb-screenshot.png 2>/dev/null &&
        echo "testap: saved build/xvfb-screenshot.png"
    wait $app_pid
    exit
fi

./scripts/install-deps.sh
if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
    # A build or demo an earlier run left as root in the user's own checkout is given back.
    for left in build build-*; do
        if [[ -e $left && $(stat -c %u "$left") == 0 && $(stat -c %u .) == "${SUDO_UID:-}" ]]; then
            chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$left"
        fi
    done
    home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
    exec runuser -u "$SUDO_USER" -- env -u SUDO_USER -u SUDO_UID -u SUDO_GID -u SUDO_COMMAND \
        HOME="$home" USER="$SUDO_USER" LOGNAME="$SUDO_USER" "$PWD/scripts/run.sh" "$@"
fi
./scripts/build.sh

if [[ -n ${DISPLAY:-} ]]; then
    exec ./build/testap "$@"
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
