#!/usr/bin/env bash
# The texts people read are all in the catalogue: xgettext finds every marked text in the
# sources, each has its translation (msgcmp), the catalogue compiles with its formats checked
# (msgfmt --check), po/testap.pot is up to date, and no Chinese text is written in the code
# itself (the mode list's rows, the same in both languages, aside).
set -euo pipefail
cd "$(dirname "$0")/.."
source po/xgettext-options.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

find_texts -o "$work/found.pot" $(catalogue_sources)
for po in po/*.po; do
    if ! msgcmp "$po" "$work/found.pot" 2>"$work/msgcmp"; then
        echo "catalogue: $po lacks a translation:"
        sed 's/^/  /' "$work/msgcmp"
        failed=1
    fi
    if ! msgfmt --check -o /dev/null "$po"; then
        echo "catalogue: $po does not compile"
        failed=1
    fi
done

ids() { grep -E '^(msgctxt|msgid) ' "$1" | sort; }
if ! diff <(ids po/testap.pot) <(ids "$work/found.pot") >"$work/diff"; then
    echo "catalogue: po/testap.pot is out of date (run scripts/update-po.sh):"
    sed 's/^/  /' "$work/diff"
    failed=1
fi

# Chinese in a line of code, not in a comment, is a text the catalogue does not hold.
if grep -nP '^(?!\s*//).*[\x{3000}-\x{30ff}\x{4e00}-\x{9fff}\x{ff00}-\x{ffef}]' \
    $(catalogue_sources) | grep -v 'add_list_row(modes' >"$work/cjk"; then
    echo "catalogue: Chinese written in the code instead of po/zh_TW.po:"
    sed 's/^/  /' "$work/cjk"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "catalogue: $(grep -c '^msgid' "$work/found.pot") texts, every one translated"
exit "$failed"
