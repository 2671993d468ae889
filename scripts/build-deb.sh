#!/usr/bin/env bash
# Makes the Debian packages with Debian's own tools: testap_VERSION_amd64.deb and its debug
# symbols, testap-dbgsym_VERSION_amd64.deb, in OUT (build/deb unless named). The checkout's
# files (as they are, committed or not, but for what git ignores) are copied to OUT/testap-VERSION, which gets the
# changelog of VERSION, the version from git (0.1.0+COUNT.gCOMMIT, ordered by history); then
# dpkg-buildpackage builds there, without the tests (scripts/test.sh runs those).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/deb}")
base=$(sed -n 's/^project(testap VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
version=$(cmake -DSOURCE="$PWD" -DREVISION=HEAD -DBASE="$base" -P cmake/git_version.cmake 2>&1 | tail -1)
[[ $version == "$base"+* ]] || { echo "build-deb: no version from git (is this a clone?): $version" >&2; exit 1; }
commit=${version##*.g}

source=$out/testap-$version
rm -rf "$source"
mkdir -p "$source"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    [[ -e $file ]] && cp --parents -P "$file" "$source/"
done
{
    echo "testap ($version) unstable; urgency=medium"
    echo
    echo "  * Built from commit $commit."
    echo
    echo " -- Test AP developers <testap@example.org>  $(git log -1 --format=%cD)"
} >"$source/debian/changelog"

echo "build-deb: building testap $version in $source"
(cd "$source" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
    dpkg-buildpackage --build=binary --no-sign --build-profiles=nocheck >"$out/build.log" 2>&1) ||
    { tail -40 "$out/build.log" >&2; echo "build-deb: the build failed; all of it is in $out/build.log" >&2; exit 1; }
rm -rf "$source"
ls "$out"/testap_"$version"_*.deb "$out"/testap-dbgsym_"$version"_*.deb
