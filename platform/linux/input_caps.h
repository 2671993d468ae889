// What an input node can report, and whether the bench tests it: every node that reports keys
// or relative axes, except what is plainly not a mouse or a keyboard (joysticks, touchscreens,
// touchpads, tablets, power and sleep buttons, switches).
#pragma once

#include <bitset>
#include <string_view>

namespace platform {

struct input_caps {
    std::bitset<32> types; // EV_*
    std::bitset<768> keys; // KEY_* and BTN_*
    std::bitset<16> rel;   // REL_*
    std::bitset<64> abs;   // ABS_*
    std::bitset<32> props; // INPUT_PROP_*
};

bool is_tested_device(const input_caps& caps);

// What a node is to the bench: a pointer (relative movement or mouse buttons), a keyboard
// (letter keys), or both.
struct device_kinds {
    bool pointer = false, keys = false;
};
device_kinds kinds_of(const input_caps& caps);

// The capabilities in the header of an evemu recording ("B: type bytes..." and "P: bytes..."
// lines, least significant byte first, a type's lines continuing one another).
input_caps caps_of_evemu(std::string_view text);

} // namespace platform
