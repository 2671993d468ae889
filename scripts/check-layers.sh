#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own, or when files include each
# other in a circle. Lower layers declare the narrow interfaces that higher ones implement.
set -euo pipefail
cd "$(dirname "$0")/.."

# From the bottom up; a folder not named here is outside the layers (tests, benchmarks).
rank_of() {
    case $1 in
    common/*) echo 0 ;;
    platform/linux/* | platform/windows/*) echo 4 ;; # the backends see only the interfaces
    platform/*) echo 1 ;;
    config/*) echo 2 ;;
    hid/*) echo 3 ;;
    widgets/*) echo 5 ;;
    results/*) echo 6 ;;
    features/mouse/* | features/keyboard/*) echo 7 ;;
    features/timing/* | features/maker/*) echo 8 ;;
    features/line/*) echo 9 ;;
    features/*) echo 10 ;;
    app/*) echo 11 ;;
    *) echo "" ;;
    esac
}

problems=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
while IFS= read -r file; do
    from=$(rank_of "$file")
    [ -n "$from" ] || continue
    while IFS= read -r header; do
        [ -f "$header" ] || continue # a system or generated header
        to=$(rank_of "$header")
        if [ -n "$to" ] && [ "$to" -gt "$from" ]; then
            echo "layers: $file includes $header, a layer above its own"
            problems=$((problems + 1))
        fi
        # One node per module: a header and its source are one file to a reader.
        [ "${file%.*}" = "${header%.*}" ] || echo "${file%.*} ${header%.*}" >>"$edges"
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.h' '*.cpp' '*.inc')

if ! tsort "$edges" >/dev/null 2>"$edges.loop"; then
    echo "layers: files that include each other in a circle:"
    grep -v "input contains a loop" "$edges.loop" | sed 's/^tsort: /  /'
    problems=$((problems + 1))
fi
rm -f "$edges.loop"
[ "$problems" -eq 0 ] || exit 1
echo "layers: every include runs downward, none in a circle"
