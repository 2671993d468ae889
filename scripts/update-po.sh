#!/usr/bin/env bash
# Finds the texts people read in the sources (xgettext), writes po/testap.pot and merges it into
# every translation (msgmerge), so that a translator sees what is new or changed. Run it after
# adding or changing a text; tests/catalogue_test.sh fails until every text is translated.
set -euo pipefail
cd "$(dirname "$0")/.."
source po/xgettext-options.sh
find_texts -o po/testap.pot $(catalogue_sources)
for po in po/*.po; do
    msgmerge --quiet --update --backup=none --no-fuzzy-matching "$po" po/testap.pot
    msgattrib --no-obsolete --no-wrap --output-file="$po" "$po"
done
echo "update-po: $(grep -c '^msgid' po/testap.pot) texts; translations merged"
