// The mouse-test counters that the window shows in its "xy" label.
#pragma once

#include "platform/gfx.h"

#include <string>

struct mouse_counters {
    gfx::point cursor_pos;
    int move_total_x = 0, move_total_y = 0;
    int wheel_count_w = 0, wheel_count_t = 0;
};

// The text of the "xy" label.
std::string counter_text(const mouse_counters& c);
