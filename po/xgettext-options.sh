# The marks that xgettext finds the texts by (common/texts.h), and the sources it reads; shared
# by scripts/update-po.sh and tests/catalogue_test.sh.
# shellcheck shell=bash
xgettext_options=(
    --from-code=UTF-8 --language=C++ --sort-by-file --no-wrap
    --keyword= --keyword=tr --keyword=tr_in:1c,2 --keyword=N_ --keyword=words --keyword=catalogue
    --keyword=in_context:1c,2
    --package-name=testap
)
catalogue_sources() {
    git ls-files 'app/*.cpp' 'app/*.h' 'features/*.cpp' 'features/*.h' 'results/*.cpp' \
        'results/*.h' 'widgets/*.cpp' 'widgets/*.h' 'platform/*.h' 'common/*.h'
}
# xgettext without its note that no address for reports on the texts was given.
find_texts() {
    xgettext "${xgettext_options[@]}" "$@" 2> >(grep -v -e 'msgid-bugs-address' -e 'Makevars' \
        -e 'MSGID_BUGS_ADDRESS' -e 'specify an --msgid' >&2)
}
