/*
 * Turns raw packets and window ticks into moves and repaints of the timing view.
 */
#include "app/window_pages.h"

void timing_view_page::on_input(const raw_packet& packet) {
    bool changed = false;
    if (const auto* k = std::get_if<key_packet>(&packet.data)) {
        if (key_message::is_down(k->message))
            changed = page_.on_key(k->vkey);
    } else if (const auto* m = std::get_if<mouse_packet>(&packet.data)) {
        // Buttons come before movement: a packet that presses and moves already drags, one that
        // releases and moves does not.
        if (m->button_flags & mouse_flag::left_down)
            dragging_ = true;
        if (m->button_flags & mouse_flag::left_up)
            dragging_ = false;
        if (m->button_flags & mouse_flag::wheel)
            if (const int notches = wheel_.add(m->wheel_data); notches != 0) {
                // Only the direction counts: a packet worth three notches still moves one step.
                page_.on_wheel(notches > 0 ? 1 : -1);
                changed = true;
            }
        if (dragging_ && m->dx != 0) {
            page_.on_drag(m->dx);
            changed = true;
        }
    }
    if (changed)
        ui_.invalidate(page_.area());
}

void timing_view_page::on_tick() {
    // 31 ticks of 8 ms make 248 ms, about four repaints a second.
    if (++ticks_ < ticks_between_refreshes)
        return;
    ticks_ = 0;
    ui_.invalidate(page_.area());
}
