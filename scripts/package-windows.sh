#!/usr/bin/env bash
# Packs the Windows build: a zip to unpack anywhere (testap.exe, its console twin testap.com,
# keyboard.ini, the example plan, README.txt) and a per-user installer made by NSIS. Usage:
# package-windows.sh BUILD_DIR; both land in BUILD_DIR, named with the version.
set -euo pipefail
build=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
version=$(cat "$build/version.txt")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
files=$stage/testap-$version
mkdir -p "$files"
cp "$build/testap.exe" "$build/testap.com" "$build/keyboard.ini" "$source_dir/res/testplan.example.ini" \
    "$files/"
# Windows' own line ends for the text a user opens in Notepad.
sed 's/\r*$/\r/' "$source_dir/res/windows/README.txt" >"$files/README.txt"
for f in keyboard.ini testplan.example.ini; do
    sed -i 's/\r*$/\r/' "$files/$f"
done
zip_file=$build/testap-$version-windows.zip
rm -f "$zip_file"
(cd "$stage" && zip -qr -X "$zip_file" "testap-$version")
setup=$build/testap-$version-setup.exe
# Windows wants four numbers for a file's version: 0.1.0+412.g1a2b3c4 is 0.1.0.412.
numeric=$(echo "$version" | sed -E 's/^([0-9.]+)\+([0-9]+)\..*/\1.\2/; t; s/[^0-9.].*//; s/$/.0/')
makensis -V2 -DVERSION="$version" -DNUMERIC="$numeric" -DFILES="$files" \
    -DICON="$build/res/artwork/app_icon.ico" -DOUT="$setup" "$source_dir/res/windows/testap.nsi" >/dev/null
echo "$zip_file"
echo "$setup"
