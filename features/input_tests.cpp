/*
 * Raw packets enter one at a time through on_raw_input, which asks the unit tracker whose they
 * are, feeds the unit's to the timing analysis and then picks a mouse, keyboard, vendor-report or
 * lost-report path. Other mice reach only the cursor and the pointer, while other keyboards still
 * work the list keys, Alt+F4 and the space-bar reset. Chatter warnings are brought up to date
 * after each packet. Until connect supplies them, the window, pointer and quit links are skipped.
 */
#include "features/input_tests.h"

#include "platform/window_host.h"

#include <algorithm>

namespace {

constexpr std::uint16_t vk_space = 32, vk_f4 = 115;
constexpr std::uint16_t vk_alt = 0x12, vk_lalt = 0xA4, vk_ralt = 0xA5;
constexpr std::uint16_t navigation_keys[] = {13, 27, 33, 34, 35, 36, 38, 40, 46};

} // namespace

void input_tests::connect(input_links links) {
    links_ = std::move(links);
    mouse_.set_window(links_.window);
}

void input_tests::on_raw_input(const raw_packet& packet) {
    // A new unit resets the tests before this packet is timed or counted, so the packet that
    // revealed it opens the new counts.
    const unit_tracker::route route = unit_ ? unit_->on_packet(packet) : unit_tracker::route{true};
    if (route.new_unit)
        reset_tests(reset_cause::new_unit);
    if (route.for_unit)
        timing_.on_packet(packet);
    if (const auto* m = std::get_if<mouse_packet>(&packet.data)) {
        pointer_is_unit_ = route.for_unit;
        if (route.for_unit)
            on_mouse(*m, packet.time_ms);
        else
            on_other_mouse(*m);
    } else if (const auto* k = std::get_if<key_packet>(&packet.data)) {
        on_keyboard(*k, route.for_unit);
    } else if (const auto* h = std::get_if<hid_packet>(&packet.data)) {
        on_hid(*h);
    } else if (const auto* l = std::get_if<reports_lost>(&packet.data)) {
        if (route.for_unit)
            lost_.add(l->count);
    }
    show_switch_faults();
}

void input_tests::finish_batch() {
    mouse_.show_moved_counters();
}

void input_tests::show_everything_now() {
    mouse_.show_counters_now();
}

void input_tests::on_other_mouse(const mouse_packet& m) {
    int mask = other_mask_;
    for (const mouse_button& b : mouse_buttons) {
        if (m.button_flags & b.down)
            mask |= b.mask_bit;
        if (m.button_flags & b.up)
            mask &= ~b.mask_bit;
    }
    const int changed = mask ^ other_mask_;
    other_mask_ = mask;
    mouse_.move_cursor(m);
    if (links_.pointer)
        links_.pointer->on_pointer_event(pointer_event::mouse_report, mask, changed);
}

void input_tests::show_switch_faults() {
    constexpr std::uint32_t warning = 0xFFFF6000;
    for (int b = 0; b < button_count; ++b) {
        const int chatter = timing_.button_chatter(b);
        if (chatter == shown_button_chatter_[static_cast<std::size_t>(b)])
            continue;
        shown_button_chatter_[static_cast<std::size_t>(b)] = chatter;
        mouse_.set_counter_colour(b, chatter > 0 ? warning : 0);
    }
    const int key_chatter = timing_.key_chatter_total();
    if (key_chatter > shown_key_chatter_)
        keyboard_.mark_chatter(timing_.last_chattering_key(), timing_.key_chatter().size());
    // Stored when the total falls too, so that after a reset the first new chatter is again above
    // the shown total and gets marked.
    shown_key_chatter_ = key_chatter;
}

void input_tests::on_mouse(const mouse_packet& m, std::uint32_t t) {
    if (m.device == 0)
        return;
    const int old = mouse_.button_mask;
    mouse_.apply_buttons(m.button_flags);
    mouse_.apply_wheel(m);
    const int mask = mouse_.button_mask;
    if (mask != old) {
        // The chord acts when the last button comes up, not when both go down: masks 1, 3, 2, 0
        // set chord_seen at 3 and reset at 0. A third button still held puts the reset off.
        if ((mask & 3) == 3)
            chord_seen = 1;
        if (mask == 0 && chord_seen == 1)
            reset_tests(reset_cause::chord);
        else
            mouse_.pen(mask != 0);
    }
    mouse_.apply_movement(m, t);
    if (links_.pointer)
        links_.pointer->on_pointer_event(pointer_event::mouse_report, mask, mask ^ old);
}

void input_tests::track_alt(const key_packet& k) {
    if (k.vkey != vk_alt && k.vkey != vk_lalt && k.vkey != vk_ralt)
        return;
    // The general Alt code stands for both keys, and the E0 flag marks the right one. The sides
    // are kept apart so that releasing one Alt leaves the other held.
    const bool right = k.vkey == vk_ralt || (k.flags & key_flag::e0);
    (right ? right_alt_ : left_alt_) = key_message::is_down(k.message);
}

void input_tests::on_keyboard(const key_packet& k, bool for_unit) {
    if (for_unit)
        keyboard_.on_key_input(k);
    track_alt(k);
    if (key_message::is_down(k.message)) {
        if (std::find(std::begin(navigation_keys), std::end(navigation_keys), k.vkey) !=
                std::end(navigation_keys) &&
            links_.pointer)
            links_.pointer->on_pointer_event(pointer_event::key_press, k.vkey, k.flags);
        if (k.vkey == vk_f4 && (left_alt_ || right_alt_) && links_.quit)
            links_.quit(for_unit);
    }
    // Waits for the release because a held key repeats its down packets. The keyboard test has
    // already counted this release, and the reset clears it again.
    if (key_message::is_up(k.message) && k.vkey == vk_space)
        reset_tests();
}

void input_tests::on_hid(const hid_packet& h) {
    // A report that decodes as tilt ends here and is not tried as a notice.
    if (const auto notches = tilt_of_vendor_report(h.report)) {
        mouse_.wheel_step(true, *notches);
        if (unit_)
            unit_->on_tilt(*notches);
        return;
    }
    const std::string text = notice_of_vendor_report(h.report);
    if (!text.empty())
        notice_.show(text);
}

void input_tests::reset_tests(reset_cause cause) {
    // The unit is told first, while the counters still hold its figures. A new_unit reset skips
    // this, as the tracker itself announced it.
    if (unit_ && cause == reset_cause::chord)
        unit_->end_unit(unit_end::by_operator, unit_check::ending::chord_or_click);
    else if (unit_ && cause == reset_cause::space_bar)
        unit_->before_reset();
    timing_.reset();
    show_switch_faults();
    keyboard_.reset();
    chord_seen = 0;
    mouse_.reset();
    lost_.reset();
    mouse_.update_counters_text();
    if (links_.window)
        links_.window->invalidate_all();
}
