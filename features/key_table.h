// The key table: the keys of the keyboard picture, read from keyboard.ini.
#pragma once

#include <array>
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
};

struct key_table {
    static constexpr int capacity = 200;
    std::array<key_record, capacity> keys{};
    int key_count = 0;
    int keyboard_origin_x = 0, keyboard_origin_y = 0;
    int keyboard_extent_w = 0, keyboard_extent_h = 0;
};
