#!/usr/bin/env bash
# Installs the udev rule that lets the seat user run testap without root, and applies it to
# the devices already plugged in. Run as root.
#
#   install-udev-rule.sh                  mice (evdev) and the hidraw nodes of mice and
#                                         receivers: the mouse test, pairing, vendor reports
#   install-udev-rule.sh --bench-station  also keyboards (evdev), every hidraw node and usbfs
#                                         of HID devices: the keyboard test, every device of
#                                         the maker, the wired mice's USB strings
set -euo pipefail
cd "$(dirname "$0")/.."
bench_station=false
case ${1:-} in
--bench-station) bench_station=true ;;
"") ;;
*)
    echo "usage: $0 [--bench-station]" >&2
    exit 2
    ;;
esac
if [[ $(id -u) -ne 0 ]]; then
    echo "install-udev-rule: run as root (sudo $0 ${1:-})" >&2
    exit 1
fi
install -m 0644 res/70-testap.rules /etc/udev/rules.d/70-testap.rules
echo "install-udev-rule: the seat user may now read mice and the HID nodes of mice and receivers."
if $bench_station; then
    install -m 0644 res/71-testap-bench-station.rules /etc/udev/rules.d/71-testap-bench-station.rules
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
else
    echo "install-udev-rule: installed; it applies once udev runs (at the next boot)."
fi
