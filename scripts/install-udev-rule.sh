#!/usr/bin/env bash
# Installs the udev rule that lets the seat user run testap without root, and applies it to
# the devices already plugged in. Run as root. The package installs it as testap-udev; it reads
# the rules from the source tree beside it, else from where the package put them, and writes
# /etc/udev/rules.d/70-testap-seat.rules (and 71-testap-bench-station.rules), which purging
# the package removes.
#
#   install-udev-rule.sh                  mice (evdev) and the hidraw nodes of the maker's
#                                         mice and receivers: the mouse test, pairing,
#                                         vendor reports
#   install-udev-rule.sh --vendor 1A2B    also the hidraw nodes of devices with that vendor
#                                         ID (four hex digits; may be given more than once)
#   install-udev-rule.sh --bench-station  also keyboards (evdev), every hidraw node and usbfs
#                                         of HID devices: the keyboard test, every device of
#                                         the maker, the wired mice's USB strings
#   install-udev-rule.sh --print [...]    prints the rules it would install, as any user
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -f $here/../res/70-testap.rules ]]; then
    seat_rule_file=$here/../res/70-testap.rules
    bench_rule_file=$here/../res/71-testap-bench-station.rules
else # installed as .../bin/testap-udev, the rules where the package put them
    seat_rule_file=$here/../lib/udev/rules.d/70-testap.rules
    bench_rule_file=$here/../share/testap/71-testap-bench-station.rules
fi
usage() {
    echo "usage: $0 [--bench-station] [--vendor XXXX]... [--print]" >&2
    exit 2
}
bench_station=false
print_only=false
vendors=FFC0
arguments=("$@")
while (($#)); do
    case $1 in
    --bench-station) bench_station=true ;;
    --print) print_only=true ;;
    --vendor)
        [[ ${2:-} =~ ^[0-9A-Fa-f]{4}$ ]] || {
            echo "install-udev-rule: --vendor takes four hex digits, as in --vendor 1A2B" >&2
            exit 2
        }
        vendors+=" ${2^^}"
        shift
        ;;
    *) usage ;;
    esac
    shift
done

# The seat rule with the hidraw match widened to every vendor ID asked for.
seat_rule() {
    local pattern="" v
    for v in $vendors; do
        pattern+="${pattern:+|}????:$v:????.*"
    done
    sed "s/KERNELS==\"????:FFC0:????\.\*\"/KERNELS==\"${pattern}\"/" "$seat_rule_file"
}

if $print_only; then
    seat_rule
    if $bench_station; then
        echo
        cat "$bench_rule_file"
    fi
    exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
    echo "install-udev-rule: run as root (sudo $0 ${arguments[*]})" >&2
    exit 1
fi
# A system without udev yet (a container, a minimal install) has no rules folder: the rules
# wait there for it. The seat rule goes under a name of its own: one named as the package's
# /usr/lib/udev/rules.d/70-testap.rules would hide it, and every later version of it. Written
# beside and renamed over: udev never reads a rule half written.
mkdir -p /etc/udev/rules.d
ours() { [[ -f $1 ]] && head -1 "$1" | grep -q '^# Test AP'; }
# What an earlier version wrote under the package's name.
if ours /etc/udev/rules.d/70-testap.rules; then
    rm -f /etc/udev/rules.d/70-testap.rules
fi
seat_rule >/etc/udev/rules.d/.70-testap-seat.rules.new
chmod 0644 /etc/udev/rules.d/.70-testap-seat.rules.new
mv -f /etc/udev/rules.d/.70-testap-seat.rules.new /etc/udev/rules.d/70-testap-seat.rules
echo "install-udev-rule: the seat user may now read mice and the HID nodes of the USB mice and" \
    "receivers of vendor ${vendors// /, }."
if $bench_station; then
    install -m 0644 "$bench_rule_file" /etc/udev/rules.d/71-testap-bench-station.rules
    echo "install-udev-rule: bench station: the seat user may also read every keyboard, every"
    echo "install-udev-rule: HID node and the USB devices with a HID interface. Any program of"
    echo "install-udev-rule: that user can then read what is typed: use it on test stations only."
else
    rm -f /etc/udev/rules.d/71-testap-bench-station.rules
fi
if command -v udevadm >/dev/null && [[ -d /run/udev ]]; then
    udevadm control --reload
    udevadm trigger --subsystem-match=input --subsystem-match=hidraw --subsystem-match=usb \
        --action=change
    echo "install-udev-rule: applied; log out and in if access is still refused."
elif command -v udevadm >/dev/null; then
    echo "install-udev-rule: installed; it applies once udev runs (at the next boot)."
else
    echo "install-udev-rule: installed, but this system has no udev: install it (apt install udev)."
fi
