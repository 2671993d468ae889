#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60): the report
# descriptor parser seeded with the real descriptors of tests/data/devices, the evemu reader
# seeded with the real recordings, the keyboard layout reader seeded with the shipped layout,
# the maker's device code against a device that answers with the fuzzer's bytes, and the test
# plan reader (with the items of a stored record) seeded with the shipped example plan, and the
# serial pattern; fuzz/seeds holds cases that once broke a target, or came close.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_STANDARD=20 -DCMAKE_CXX_FLAGS="-I$PWD" >/dev/null
ninja -C build-fuzz
devices=tests/data/devices
if [[ ! -d $devices ]]; then
    echo "fuzz: the device data is missing" >&2
    exit 1
fi

run() { # target seed-files...
    local target=$1
    shift
    local corpus=build-fuzz/corpus-$target
    mkdir -p "$corpus"
    for seed in "$@"; do
        [[ -f $seed ]] && cp -n "$seed" "$corpus"/ 2>/dev/null || true
    done
    "./build-fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
        "$corpus" 2>&1 | tail -4
    echo "fuzz: $target ran ${seconds}s and found nothing"
}

run report_descriptor_fuzz "$devices"/hid-descriptors/*.rdesc
run evemu_fuzz "$devices"/evemu/*.events
run layout_fuzz res/keyboard.ini tests/data/keyboard.ini
run device_answers_fuzz
run test_plan_fuzz res/testplan.example.ini fuzz/seeds/test_plan_fuzz/*
run serial_pattern_fuzz fuzz/seeds/serial_pattern_fuzz/*
