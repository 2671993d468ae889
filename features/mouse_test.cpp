/*
 * Formats the cursor position, movement totals and wheel counts as three lines of left-justified
 * label text.
 */
#include "features/mouse_test.h"

#include "widgets/text.h"

std::string counter_text(const mouse_counters& c) {
    return format_text("X:%-4d   Y:%-4d\r\nx:%-5d  y:%-5d\r\nW:%-4d   T:%-4d", c.cursor_pos.x,
                       c.cursor_pos.y, c.move_total_x, c.move_total_y, c.wheel_count_w,
                       c.wheel_count_t);
}
