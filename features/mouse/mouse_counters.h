// The mouse test's counts: the cursor inside the screen, the movement totals and the wheel
// counts. Plain arithmetic on the packets, apart from any drawing, so that every packet a
// device can send (a fuzzer's too) goes through exactly what the window counts with.
#pragma once

#include "platform/gfx.h"

#include <cstdint>
#include <string>

struct mouse_counters {
    gfx::point cursor_pos;
    // Wide: no device can overflow them, whatever it sends for however long.
    long long move_total_x = 0, move_total_y = 0;
    long long wheel_count_w = 0, wheel_count_t = 0;

    void add_movement(std::int32_t dx, std::int32_t dy) {
        move_total_x += dx;
        move_total_y += dy;
    }
    // The cursor follows the movement and stops at the screen's edges.
    void move_cursor(std::int32_t dx, std::int32_t dy, int screen_w, int screen_h);
    // notches > 0 is away from the user (counted -1 each) or to the right (+1 each).
    void add_wheel(bool horizontal, int notches) {
        if (horizontal)
            wheel_count_t += notches;
        else
            wheel_count_w -= notches;
    }
};

// The text of the "xy" label.
std::string counter_text(const mouse_counters& c);
