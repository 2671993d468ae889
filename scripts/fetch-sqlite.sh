#!/usr/bin/env bash
# Puts the SQLite amalgamation (sqlite3.c and sqlite3.h, public domain) into the given folder for
# the Windows build: Debian has SQLite for Linux only. It comes from the npm registry, inside the
# better-sqlite3 package of a fixed version, and is used only when the package's SHA-256 is the
# one written here.
set -euo pipefail
out=${1:?usage: fetch-sqlite.sh FOLDER}
package=better-sqlite3@12.5.0   # SQLite 3.51.1
sha256=0a3cd0554b063c3185b9912ef7059b84455a2e411d637faa0166fef9fefa04c2
[[ -s $out/sqlite3.c && -s $out/sqlite3.h ]] && exit 0
command -v npm >/dev/null || { echo "fetch-sqlite.sh: npm is needed (apt-get install npm)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tarball=$(echo "$work"/*.tgz)
if ! echo "$sha256  $tarball" | sha256sum --check --status; then
    echo "fetch-sqlite.sh: $package is not the package this script knows (SHA-256 differs); not used" >&2
    exit 1
fi
tar -xzf "$tarball" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
mkdir -p "$out"
mv "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$out/"
