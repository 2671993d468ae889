/*
 * Moves a cursor by relative steps within a screen, and lays out the position and the counts as a
 * three-line label. The numbers are padded to minimum widths so that the label's columns hold
 * still while small values change.
 */
#include "features/mouse/mouse_counters.h"

#include <algorithm>
#include <charconv>

namespace {

// As printf's "%-<width>lld": the number, then blanks up to the width.
void append_left_justified(std::string& out, long long v, std::size_t width) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    const auto n = static_cast<std::size_t>(end - digits);
    out.append(digits, n);
    // A number wider than its column is kept whole and pushes the rest along.
    if (n < width)
        out.append(width - n, ' ');
}

} // namespace

void mouse_counters::move_cursor(std::int32_t dx, std::int32_t dy, int screen_w, int screen_h) {
    // Widened before the addition, which could overflow 32 bits.
    const long long x = static_cast<long long>(cursor_pos.x) + dx;
    const long long y = static_cast<long long>(cursor_pos.y) + dy;
    // A width of 1920 stops x at 1919; the inner max keeps clamp's upper bound from falling below
    // 0.
    cursor_pos.x = static_cast<int>(std::clamp<long long>(x, 0, std::max(screen_w - 1, 0)));
    cursor_pos.y = static_cast<int>(std::clamp<long long>(y, 0, std::max(screen_h - 1, 0)));
}

// Built without printf: the label changes with every report of a moving mouse.
std::string counter_text(const mouse_counters& c) {
    std::string s;
    s.reserve(64);
    s += "X:";
    append_left_justified(s, c.cursor_pos.x, 4);
    s += "   Y:";
    append_left_justified(s, c.cursor_pos.y, 4);
    s += "\r\nx:";
    append_left_justified(s, c.move_total_x, 5);
    s += "  y:";
    append_left_justified(s, c.move_total_y, 5);
    s += "\r\nW:";
    append_left_justified(s, c.wheel_count_w, 4);
    s += "   T:";
    append_left_justified(s, c.wheel_count_t, 4);
    return s;
}
