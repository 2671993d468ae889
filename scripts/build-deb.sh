#!/usr/bin/env bash
# Makes the Debian packages with Debian's own tools: testap_VERSION_amd64.deb and its debug
# symbols, testap-dbgsym_VERSION_amd64.deb, in OUT (build/deb unless named). VERSION comes from
# git (0.1.0+COUNT.gCOMMIT, ordered by history), so the checkout must be a full clone, and its
# files must be those of that commit: changes not committed would ship under the commit's
# version, which an installed package of that version hides. --with-changes builds them all the
# same (for a developer's own tries; the changelog says so). The files (committed or not, but
# for what git ignores) are copied to OUT/testap-VERSION, which gets the changelog of VERSION;
# dpkg-buildpackage builds there, without the tests (scripts/test.sh runs those).
set -euo pipefail
with_changes=false
if [[ ${1:-} == --with-changes ]]; then
    with_changes=true
    shift
fi
out=$(realpath -m "${1:-$(dirname "$0")/../build/deb}")
cd "$(dirname "$0")/.."
if [[ $(git rev-parse --is-shallow-repository 2>/dev/null) == true ]]; then
    echo "build-deb: a shallow clone cannot count its commits, so its version would order before" \
        "every build of a full clone: fetch the whole history (git fetch --unshallow)" >&2
    exit 1
fi
changes=$(git status --porcelain --untracked-files=normal)
if [[ -n $changes ]] && ! $with_changes; then
    echo "build-deb: the checkout has changes not committed; commit them, or give" \
        "--with-changes for a package that is not the commit's:" >&2
    echo "$changes" | head -10 >&2
    exit 1
fi
base=$(sed -n 's/^project(testap VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
version=$(cmake -DSOURCE="$PWD" -DREVISION=HEAD -DBASE="$base" -P cmake/git_version.cmake 2>&1 | tail -1)
[[ $version == "$base"+* ]] || { echo "build-deb: no version from git (is this a clone?): $version" >&2; exit 1; }
commit=${version##*.g}

source=$out/testap-$version
rm -rf "$source"
mkdir -p "$source"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    if [[ -e $file ]]; then
        cp --parents -P "$file" "$source/"
    fi
done
built_from="commit $commit"
[[ -z $changes ]] || built_from="commit $commit with changes not committed"
{
    echo "testap ($version) unstable; urgency=medium"
    echo
    echo "  * Built from $built_from."
    echo
    echo " -- Test AP developers <testap@example.org>  $(git log -1 --format=%cD)"
} >"$source/debian/changelog"

echo "build-deb: building testap $version in $source"
(cd "$source" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
    dpkg-buildpackage --build=binary --no-sign --build-profiles=nocheck >"$out/build.log" 2>&1) ||
    { tail -40 "$out/build.log" >&2; echo "build-deb: the build failed; all of it is in $out/build.log" >&2; exit 1; }
rm -rf "$source"
ls "$out"/testap_"$version"_*.deb "$out"/testap-dbgsym_"$version"_*.deb
