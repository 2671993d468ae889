// The packets of the input sources: what one report of a mouse, a keyboard or a vendor HID
// interface says. The evdev source, the replay of recordings and the tests all build these.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// Button transition flags of a mouse packet, press and release per button.
namespace mouse_flag {
inline constexpr std::uint16_t left_down = 0x0001, left_up = 0x0002;
inline constexpr std::uint16_t right_down = 0x0004, right_up = 0x0008;
inline constexpr std::uint16_t middle_down = 0x0010, middle_up = 0x0020;
inline constexpr std::uint16_t button4_down = 0x0040, button4_up = 0x0080;
inline constexpr std::uint16_t button5_down = 0x0100, button5_up = 0x0200;
inline constexpr std::uint16_t wheel = 0x0400;
inline constexpr std::uint16_t hwheel = 0x0800;
} // namespace mouse_flag

// Key flags and messages of a keyboard packet.
namespace key_flag {
inline constexpr std::uint16_t make = 0, brk = 1, e0 = 2, e1 = 4;
}
namespace key_message {
inline constexpr std::uint32_t keydown = 0x100, keyup = 0x101;
inline constexpr std::uint32_t syskeydown = 0x104, syskeyup = 0x105;
inline constexpr bool is_down(std::uint32_t m) {
    return m == keydown || m == syskeydown;
}
inline constexpr bool is_up(std::uint32_t m) {
    return m == keyup || m == syskeyup;
}
} // namespace key_message

struct mouse_packet {
    std::uint64_t device = 0; // 0: produced by no physical device
    std::uint16_t button_flags = 0;
    // Wheel movement in units of 120 per notch; positive is away from the user (vertical) or
    // to the right (horizontal).
    std::int16_t wheel_data = 0;
    std::int16_t hwheel_data = 0;
    std::int32_t dx = 0, dy = 0;
};

struct key_packet {
    std::uint64_t device = 0;
    std::uint16_t make_code = 0;
    std::uint16_t flags = 0;
    std::uint16_t vkey = 0;
    std::uint32_t message = key_message::keydown;
};

struct hid_packet {
    std::uint64_t device = 0;
    std::string device_name;
    std::vector<std::uint8_t> report; // byte 0 is the report id
};

// A HID interface that appeared while the program runs, or (gone) a node that went away.
struct device_arrival {
    std::string path;
    bool gone = false;
};

// An input device the source opened (at start, or plugged in later) or lost, with what it
// says of itself; the unit records name the device under test by these.
struct input_device {
    std::uint64_t device = 0;
    std::uint16_t bus = 0, vendor = 0, product = 0; // the kernel's bus numbers: 3 USB, 5 Bluetooth
    std::string name;
    std::string serial;      // the USB serial string, when the device has one
    std::string phys;        // where it is plugged in ("usb-0000:00:14.0-3/input0"), if known
    bool pointer = false;    // it reports movement or mouse buttons
    bool keys = false;       // it reports keyboard keys
    bool plugged_in = false; // arrived while the program ran
    bool gone = false;
};

// Reports the tests never saw: lost by the kernel's buffer (SYN_DROPPED), or merged away by
// a full packet queue (device 0).
struct reports_lost {
    std::uint64_t device = 0;
    std::uint32_t count = 0;
};

struct raw_packet {
    std::uint32_t time_ms = 0; // on the ms_clock base
    std::variant<mouse_packet, key_packet, hid_packet, device_arrival, reports_lost, input_device>
        data;
    // The device's own time stamp in microseconds (CLOCK_MONOTONIC, or the recording's time);
    // 0 when the source has none. Timing analysis needs more than milliseconds at 8000 Hz.
    std::uint64_t time_us = 0;
};

// Packets larger than this are dropped whole, as the original buffer of 1000 bytes did.
inline constexpr std::size_t max_packet_bytes = 1000;
