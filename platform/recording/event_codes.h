// The event types and codes of the Linux input event format that the program reads: the live
// evdev devices on Linux and evemu recordings everywhere. They are numbers of the format, the
// same on every system that reads a recording.
#pragma once

#include <cstdint>

namespace platform::ev {

inline constexpr std::uint16_t syn = 0x00, key = 0x01, rel = 0x02;

inline constexpr std::uint16_t syn_report = 0, syn_dropped = 3;

inline constexpr std::uint16_t rel_x = 0x00, rel_y = 0x01, rel_hwheel = 0x06, rel_wheel = 0x08,
                               rel_wheel_hi_res = 0x0B, rel_hwheel_hi_res = 0x0C;

inline constexpr std::uint16_t btn_misc = 0x100, btn_left = 0x110, btn_right = 0x111,
                               btn_middle = 0x112, btn_side = 0x113, btn_extra = 0x114;

inline constexpr std::uint16_t key_leftalt = 56, key_rightalt = 100, key_pause = 119,
                               key_ok = 0x160;

} // namespace platform::ev
