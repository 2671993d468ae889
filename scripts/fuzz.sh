#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60), seeded with the
# real report descriptors of the shared data.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_STANDARD=20 -DCMAKE_CXX_FLAGS="-I$PWD" >/dev/null
ninja -C build-fuzz
corpus=build-fuzz/corpus
mkdir -p "$corpus"
seeds=../shared/data/hid-descriptors
if [[ -d $seeds ]]; then
    cp -n "$seeds"/*.rdesc "$corpus"/ 2>/dev/null || true
elif [[ -n ${CI:-} ]]; then
    echo "fuzz: the shared descriptors are missing" >&2
    exit 1
fi
./build-fuzz/report_descriptor_fuzz -max_total_time="$seconds" -print_final_stats=1 "$corpus" \
    2>&1 | tail -15
echo "fuzz: report_descriptor_fuzz ran ${seconds}s and found nothing"
