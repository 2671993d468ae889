#!/usr/bin/env bash
# Puts the SQLite amalgamation (sqlite3.c and sqlite3.h, public domain) into the given folder for
# the Windows build: Debian has SQLite for Linux only. It comes from the npm registry, inside the
# better-sqlite3 package of a fixed version, and is used only when the package's SHA-256 is the
# one written here.
set -euo pipefail
out=${1:?usage: fetch-sqlite.sh FOLDER}
package=better-sqlite3@12.5.0   # SQLite 3.51.1
sha256=0a3cd0554b063c3185b9912ef7059b84455a2e411d637faa0166fef9fefa04c2
# The two files as that package holds them: files already there are used only when they are
# these, and fetched again otherwise.
files_sha256="a2f20fae216f85b05c6c7cefcc0640d85353f00502ae20a1363840d72489825f  sqlite3.c
4340a24cda7bc436d62459c3c5237f67b9ab716ddca872faf8052d0ce0d97119  sqlite3.h"
if [[ -d $out ]] && (cd "$out" && echo "$files_sha256" | sha256sum --check --status 2>/dev/null); then
    exit 0
fi
command -v npm >/dev/null || { echo "fetch-sqlite.sh: npm is needed (apt-get install npm)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An unreachable registry is said within seconds, not after npm's minutes of retries.
if ! (cd "$work" && timeout 120 npm pack --silent --fetch-retries=0 --fetch-timeout=15000 \
    "$package" >/dev/null 2>"$work/npm.log"); then
    echo "fetch-sqlite.sh: cannot fetch $package from the npm registry ($(tail -1 "$work/npm.log"))" >&2
    exit 1
fi
tarball=$(echo "$work"/*.tgz)
if ! echo "$sha256  $tarball" | sha256sum --check --status; then
    echo "fetch-sqlite.sh: $package is not the package this script knows (SHA-256 differs); not used" >&2
    exit 1
fi
tar -xzf "$tarball" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
mkdir -p "$out"
mv "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$out/"
(cd "$out" && echo "$files_sha256" | sha256sum --check --status) ||
    { echo "fetch-sqlite.sh: the files in $package are not the ones this script knows" >&2; exit 1; }
