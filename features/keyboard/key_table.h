// The key table: the keys of the keyboard picture, read from keyboard.ini.
#pragma once

#include "platform/raw_input.h"

#include <array>
#include <cstdint>
#include <string>

struct key_record {
    std::string name;
    int x = 0, y = 0;
    int width = 0, height = 0;
    int code = 0;
    int down = 0;
    int in_max_chord = 0;
    int small_font = 0;
    int press_count = 0;
    int release_count = 0;
    int chatter = 0; // presses that followed the key's own release within the threshold
};

struct key_table {
    static constexpr int capacity = 200;
    std::array<key_record, capacity> keys{};
    int key_count = 0;
    int keyboard_origin_x = 0, keyboard_origin_y = 0;
    int keyboard_extent_w = 0, keyboard_extent_h = 0;
};

// Windows sends the Pause key as two packets; the second (vkey 0xFF, make code 0x45) is no key
// of its own, and the Linux backend makes the same pair.
inline bool is_pause_tail(const key_packet& k) {
    return k.vkey == 0xFF && k.make_code == 0x45;
}

// The scan code of a key packet in the layout file's encoding: make code, | 0xE000 for E0,
// | 0xE100 for E1; the Pause key's make code becomes 0xC5.
inline std::uint32_t scan_code_of(const key_packet& k) {
    constexpr std::uint16_t vk_pause = 0x13;
    std::uint32_t code = k.vkey == vk_pause ? 0xC5u : k.make_code;
    if (k.flags & key_flag::e0)
        code |= 0xE000;
    if (k.flags & key_flag::e1)
        code |= 0xE100;
    return code;
}
