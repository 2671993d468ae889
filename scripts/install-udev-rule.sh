#!/usr/bin/env bash
# Installs the udev rule that lets the seat user run testap without root, and applies it to
# the devices already plugged in. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $(id -u) -ne 0 ]]; then
    echo "install-udev-rule: run as root (sudo $0)" >&2
    exit 1
fi
install -m 0644 res/70-testap.rules /etc/udev/rules.d/70-testap.rules
if command -v udevadm >/dev/null && [[ -d /run/udev ]]; then
    udevadm control --reload
    udevadm trigger --subsystem-match=input --subsystem-match=hidraw --subsystem-match=usb \
        --action=change
    echo "install-udev-rule: installed and applied; log out and in if access is still refused."
else
    echo "install-udev-rule: installed; it applies once udev runs (at the next boot)."
fi
