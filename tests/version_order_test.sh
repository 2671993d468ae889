#!/usr/bin/env bash
# Versions order by history: in a repository of a dozen commits (with a merge), each commit's
# version as cmake/git_version.cmake makes it is newer, to dpkg, than every commit before it.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
git init -q -b main repo
cd repo
git config user.email test@example.invalid
git config user.name test
commit() { echo "$1" >>"${2:-file}"; git add -A; git commit -q -m "$1"; }
for i in 1 2 3 4 5; do commit "main $i"; done
git checkout -q -b side
commit "side 1" side
commit "side 2" side
git checkout -q main
commit "main 6"
git merge -q --no-edit side
for i in 7 8 9; do commit "main $i"; done

version_at() { cmake -DSOURCE="$PWD" -DREVISION="$1" -DBASE=0.1.0 \
    -P "$source_dir/cmake/git_version.cmake" 2>&1 | tail -1; }
failures=0
previous=""
for rev in $(git rev-list --reverse --first-parent main); do
    version=$(version_at "$rev")
    [[ $version =~ ^0\.1\.0\+[0-9]+\.g[0-9a-f]{10}$ ]] || { echo "FAIL: '$version'"; failures=1; }
    if [[ -n $previous ]] && ! dpkg --compare-versions "$previous" lt "$version"; then
        echo "FAIL: $version is not newer than $previous, the commit before it"
        failures=1
    fi
    previous=$version
done
((failures == 0)) && echo "version order: every commit newer than the one before ($previous)"
exit "$failures"
