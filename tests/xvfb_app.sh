# The real program on a virtual display, shared by the window tests: Xvfb on a display of its
# own, the program started on it until its window shows, stopped by SIGTERM as a desktop stops
# it, and the evemu lines of a made-up mouse. Sourced; the test names `testap`, `work` and
# `fail` before it.

# Starts Xvfb on a display it picks itself and waits until it says it is ready.
start_xvfb() { # width height
    local ready="$work/display.$RANDOM"
    : >"$ready"
    # -noreset: a server that starts over whenever its last client leaves (xdpyinfo below, or
    # SDL's own probe of the display) can turn away the client that comes next.
    Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 300); do
        [[ -s $ready ]] && break
        sleep 0.1
    done
    [[ -s $ready ]] || fail "Xvfb did not start at $1x$2"
    export DISPLAY=":$(head -1 "$ready")"
    # The display is named before it always takes clients: wait until one gets through.
    for _ in $(seq 100); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.05
    done
}

# Where each of the program's threads waits: for a start that never showed its window.
dump_threads() {
    local t
    for t in /proc/"$app_pid"/task/*; do
        echo "thread $(cat "$t/comm" 2>/dev/null): waits in $(cat "$t/wchan" 2>/dev/null)," \
            "system call $(cut -d' ' -f1 "$t/syscall" 2>/dev/null)"
    done
    if command -v gdb >/dev/null; then
        gdb -p "$app_pid" -batch -ex "thread apply all bt" 2>/dev/null | grep -E '^(#|Thread)' ||
            true
    fi
}

start_app() { # width height args...
    local w=$1 h=$2
    shift 2
    start_xvfb "$w" "$h"
    # The start-up phases go to out.txt, which is shown when no window comes.
    TESTAP_STARTUP_TRACE=1 "$testap" "$@" >"$work/out.txt" 2>&1 &
    app_pid=$!
    local found="" retries=0
    for _ in $(seq 300); do
        found=$(xwininfo -root -tree 2>/dev/null | awk '/"Test AP"/ {print $1; exit}')
        [[ -n $found ]] && break
        # On a loaded machine a fresh Xvfb has turned a client away although it had named its
        # display and answered xdpyinfo; that is the test bench, not the program: again, a few
        # times.
        if ((retries < 3)) && ! kill -0 $app_pid 2>/dev/null &&
            grep -q "cannot open a display" "$work/out.txt"; then
            retries=$((retries + 1))
            sleep 0.5
            TESTAP_STARTUP_TRACE=1 "$testap" "$@" >"$work/out.txt" 2>&1 &
            app_pid=$!
        fi
        sleep 0.1
    done
    [[ -n $found ]] || { cat "$work/out.txt"; xwininfo -root -tree; dump_threads; } >&2
    [[ -n $found ]] || fail "no window named 'Test AP' at ${w}x${h}"
}

# SIGTERM is a quit request: the program stops its threads and exits 0.
stop_app() {
    if ! kill -0 $app_pid 2>/dev/null; then
        local ended=0
        wait $app_pid 2>/dev/null || ended=$?
        tail -n 60 "$work/out.txt" >&2
        fail "the program ended by itself, with code $ended"
    else
        kill -TERM $app_pid 2>/dev/null || true
        local code=0
        wait $app_pid 2>/dev/null || code=$?
        [[ $code -eq 0 ]] || fail "SIGTERM ended the program with code $code, not 0"
    fi
    kill $xvfb_pid 2>/dev/null || true
    wait $xvfb_pid 2>/dev/null || true
    app_pid="" xvfb_pid=""
}

# For a program that something (Quit, Alt+F4) should end by itself: it must end within 10 s,
# with code 0; one that stays is stopped.
app_ended_by() { # what
    for _ in $(seq 100); do
        kill -0 $app_pid 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $app_pid 2>/dev/null; then
        fail "$1 did not end the program"
        stop_app
        return
    fi
    local code=0
    wait $app_pid || code=$?
    [[ $code -eq 0 ]] || fail "the program ended with code $code after $1"
    kill $xvfb_pid 2>/dev/null || true
    wait $xvfb_pid 2>/dev/null || true
    app_pid="" xvfb_pid=""
}

# evemu lines: an event, a movement, a left click (all ended by their SYN_REPORT).
ev() { # seconds type code value
    printf 'E: %s %04x %04x %d\nE: %s 0000 0000 0\n' "$1" "$2" "$3" "$4" "$1"
}
move() { # seconds dx dy
    printf 'E: %s 0002 0000 %d\nE: %s 0002 0001 %d\nE: %s 0000 0000 0\n' "$1" "$2" "$1" "$3" "$1"
}
click() { # seconds
    ev "$1" 1 0x110 1
    ev "$(awk "BEGIN {print $1 + 0.05}")" 1 0x110 0
}
