// The mouse's five buttons, written once: the flags a packet carries for each, the lamp it
// lights, the bit it holds in the mouse test's mask, and the word the test plan and the records
// use for it. The window, the mouse test, the switch analysis, the plan's
// coverage and the records all read this table, so that a button is judged on the lamp it
// lights.
#pragma once

#include "common/texts.h"
#include "platform/raw_input.h"

#include <array>
#include <cstdint>
#include <string_view>

struct mouse_button {
    std::uint16_t down, up;     // transition flags of a mouse packet
    int mask_bit;               // in mouse_test::button_mask
    const char* plan_word;      // the test plan's and the records' name: "side"
    const char* presses_column; // the records' column of its presses
    const char* name_en;        // what the operator reads: "side button" (in the catalogue)
    // The lamp the button lights, its place in the row of lamps (from the left), its caption
    // and its colour when lit (also the colour of the track drawn while the button is held).
    const char* lamp;
    int lamp_slot;
    const char* lamp_caption;
    std::uint32_t colour;
};

inline constexpr int button_count = 5;

// Indexed by raw button: left, right, middle, side (the fourth), extra (the fifth). The fourth
// button lights the lamp captioned "5" and the fifth the one captioned "4", as the bench has
// always shown them; the plan's edge follows the lamp that lights.
inline constexpr std::array<mouse_button, button_count> mouse_buttons{{
    {mouse_flag::left_down, mouse_flag::left_up, 1, "left", "left_presses", N_("left button"),
     "bt l", 0, "L", 0xFFFF0000},
    {mouse_flag::right_down, mouse_flag::right_up, 2, "right", "right_presses", N_("right button"),
     "bt r", 1, "R", 0xFF0000FF},
    {mouse_flag::middle_down, mouse_flag::middle_up, 4, "middle", "middle_presses",
     N_("middle button"), "bt m", 2, "M", 0xFF00FF00},
    {mouse_flag::button4_down, mouse_flag::button4_up, 16, "side", "side_presses",
     N_("side button"), "bt 5", 4, "5", 0xFF00FFFF},
    {mouse_flag::button5_down, mouse_flag::button5_up, 8, "extra", "extra_presses",
     N_("extra button"), "bt 4", 3, "4", 0xFFFFFF00},
}};

// The raw button a plan word names; -1 for none.
constexpr int button_of_plan_word(std::string_view word) {
    for (int b = 0; b < button_count; ++b)
        if (word == mouse_buttons[static_cast<std::size_t>(b)].plan_word)
            return b;
    return -1;
}

inline constexpr const mouse_button& button_at(int raw_button) {
    return mouse_buttons[static_cast<std::size_t>(raw_button)];
}
