#!/usr/bin/env bash
# testap.exe where names are not ASCII, under Wine: the program in C:\測試\ with its
# settings beside it, a results file in C:\résultats\, a recording named on the command line,
# a user whose profile folder is josé's, and its console twin testap.com in cmd. Each file must
# be found, read and written under its own name: nothing read as C:\??\, no folder created
# with a garbled name, every path shown with Windows' separator.
set -euo pipefail
exe=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
: "${WINEPREFIX:?run by scripts/test-windows.sh}"
# Wine reads the Unix command line in the locale's character set.
export LC_ALL=C.UTF-8
drive=$WINEPREFIX/drive_c
program=$drive/測試
results=$drive/résultats
profile=$drive/users/josé
folders_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
wine() { /usr/lib/wine/wine64 "$@"; }
set_folder() { # registry value, path
    wine reg add "$folders_key" /v "$1" /t REG_EXPAND_SZ /d "$2" /f >/dev/null 2>&1
}
work=$(mktemp -d)
cleanup() {
    kill "${app_pid:-}" 2>/dev/null || true
    set_folder "Local AppData" '%USERPROFILE%\AppData\Local'
    set_folder AppData '%USERPROFILE%\AppData\Roaming'
    rm -rf "$program" "$results" "$profile" "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$program"
cp "$exe" "$(dirname "$exe")/testap.com" "$source_dir/res/keyboard.ini" "$program/"
cp "$source_dir/res/testplan.example.ini" "$program/testplan.ini"
printf '[results]\r\nfile = C:\\résultats\\r.db\r\n' >"$program/testap.ini"
testap() { wine 'C:\測試\testap.exe' "$@" 2>&1 | tr -d '\r'; }

# Settings beside the program, and the results file testap.ini names.
testap --paths >"$work/paths.txt"
for name in testap.ini testplan.ini keyboard.ini; do
    grep -qE "^$name +C:\\\\測試\\\\$name\$" "$work/paths.txt" ||
        fail "$name beside the program was not found: $(cat "$work/paths.txt")"
done
grep -qE '^results file +C:\\résultats\\r\.db$' "$work/paths.txt" ||
    fail "the results file is not C:\\résultats\\r.db: $(cat "$work/paths.txt")"

# A --config folder named without its last separator: its files are shown as Windows names
# them, with one separator.
mkdir -p "$results"
printf '[timing]\r\npause_ms = 300\r\n' >"$results/testap.ini"
testap --config 'C:\résultats' --paths >"$work/config-paths.txt"
grep -qE '^testap.ini +C:\\résultats\\testap\.ini$' "$work/config-paths.txt" ||
    fail "--config C:\résultats shows testap.ini otherwise: $(cat "$work/config-paths.txt")"
grep -q '/' "$work/config-paths.txt" && fail "a path shown with '/': $(grep '/' "$work/config-paths.txt")"
rm "$results/testap.ini"

# The command line's own program, testap.com: a console program (testap.exe is a window
# program, which cmd on Windows neither waits for nor takes an exit code from), the first that
# cmd finds for "testap", its exit code in ERRORLEVEL after its text, its text UTF-8.
subsystem() { od -An -tu2 -j $(($(od -An -tu4 -j 60 -N4 "$1") + 92)) -N2 "$1" | tr -d ' '; }
[[ $(subsystem "$program/testap.com") == 3 ]] || fail "testap.com is no console program"
[[ $(subsystem "$program/testap.exe") == 2 ]] || fail "testap.exe is no window program"
pathext=$(wine cmd /c 'echo %PATHEXT%' 2>/dev/null | tr -d '\r' | tr '[:lower:]' '[:upper:]')
[[ $pathext == *.COM*.EXE* ]] || fail "cmd looks for .exe before .com: $pathext"
# Delayed expansion: a real cmd expands %ERRORLEVEL% when it reads the line.
wine cmd /v:on /c 'cd /d C:\測試 && testap --no-such-option & echo level=!ERRORLEVEL!' >"$work/cmd.txt" 2>&1 || true
tr -d '\r' <"$work/cmd.txt" | grep -v '^$' | tail -2 >"$work/cmd-tail.txt"
[[ $(sed -n 1p "$work/cmd-tail.txt") == *"unknown option '--no-such-option'"* &&
    $(sed -n 2p "$work/cmd-tail.txt") == level=2 ]] ||
    fail "in cmd, testap's error and then ERRORLEVEL 2 were not printed: $(cat "$work/cmd.txt")"
wine 'C:\測試\testap.com' --config 'C:\測試' --paths 2>&1 | tr -d '\r' | grep -q '^keyboard.ini   C:\\測試\\keyboard.ini$' ||
    fail "testap.com did not print C:\測試\keyboard.ini in UTF-8"

# A recording named by a non-ASCII argument reads as the same recording named in ASCII.
"$source_dir/scripts/make-demo-recording.sh" "$work/demo.events" 4
cp "$work/demo.events" "$program/x.events"
cp "$work/demo.events" "$drive/demo.events"
testap --analyze 'C:\測試\x.events' --json >"$work/unicode.json" || true
testap --analyze 'C:\demo.events' --json >"$work/ascii.json" || true
grep -q '"reports"' "$work/unicode.json" || fail "--analyze C:\\測試\\x.events: $(cat "$work/unicode.json")"
cmp -s "$work/unicode.json" "$work/ascii.json" || fail "--analyze read C:\\測試\\x.events otherwise"

# A unit replayed from C:\測試\ and ended by the end of the session is a record in the file
# testap.ini names, and --results-export reads it back from there.
unit_recorded() { # what the check is about
    /usr/lib/wine/wine64 'C:\測試\testap.exe' --replay 'C:\測試\x.events' >"$work/out.txt" 2>&1 &
    app_pid=$!
    local shown=""
    for _ in $(seq 300); do
        shown=$(xwininfo -root -tree 2>/dev/null | awk '/"Test AP"/ {print $1; exit}')
        [[ -n $shown ]] && break
        sleep 0.1
    done
    [[ -n $shown ]] || fail "$1: no window"
    sleep 3 # the replay's clicks make the unit one that tested something
    wine wineboot --end-session >/dev/null 2>&1 || true
    for _ in $(seq 100); do
        kill -0 $app_pid 2>/dev/null || break
        sleep 0.1
    done
    kill $app_pid 2>/dev/null && fail "$1: the end of the session did not end the program"
    wait $app_pid 2>/dev/null || true
}
unit_recorded "results file C:\\résultats\\r.db"
[[ -s $results/r.db ]] || fail "no results file at C:\\résultats\\r.db: $(cat "$work/out.txt")"
rows=$(testap --results-export - --include-recordings | tail -n +2 | grep -c . || true)
((rows == 1)) || fail "--results-export read $rows records from C:\\résultats\\r.db, not 1"

# With no testap.ini, the records go to the user's own folder: josé's.
rm "$program/testap.ini"
mkdir -p "$profile/AppData/Local" "$profile/AppData/Roaming"
set_folder "Local AppData" 'C:\users\josé\AppData\Local'
set_folder AppData 'C:\users\josé\AppData\Roaming'
testap --paths >"$work/paths.txt"
grep -qE '^results file +C:\\users\\josé\\AppData\\Local\\testap\\results\.db$' "$work/paths.txt" ||
    fail "the results file is not in josé's folder: $(cat "$work/paths.txt")"
unit_recorded "the user's folder C:\\users\\josé"
[[ -s $profile/AppData/Local/testap/results.db ]] ||
    fail "no results file in josé's folder: $(cat "$work/out.txt")"

# A drive that is not there is named as such, whatever was to be read or written on it.
testap --analyze 'Q:\x.events' >"$work/q.txt" || true
grep -qF 'cannot read the recording Q:\x.events: there is no Q:\' "$work/q.txt" ||
    fail "a recording on a missing drive: $(cat "$work/q.txt")"
testap --results-export 'Q:\x.csv' >"$work/q.txt" || true
grep -qF 'cannot write Q:\x.csv: there is no Q:\' "$work/q.txt" ||
    fail "an export to a missing drive: $(cat "$work/q.txt")"

# Nothing was created under a garbled name.
garbled=$(find "$drive" -maxdepth 3 -name '*\?*' 2>/dev/null | head -3)
[[ -z $garbled ]] || fail "folders with garbled names: $garbled"

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "testap.exe: settings, recordings and records under non-ASCII names, found and written"
