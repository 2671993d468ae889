#include "features/input_tests.h"

#include "widgets/text.h"

#include <algorithm>

namespace {

struct button_row {
    std::uint16_t down, up;
    int bit;
    const char* widget;
    std::uint32_t colour;
};

// Raw button 4 lights "bt 5" and raw button 5 lights "bt 4".
constexpr button_row button_table[] = {
    {mouse_flag::left_down, mouse_flag::left_up, 1, "bt l", 0xFFFF0000},
    {mouse_flag::right_down, mouse_flag::right_up, 2, "bt r", 0xFF0000FF},
    {mouse_flag::middle_down, mouse_flag::middle_up, 4, "bt m", 0xFF00FF00},
    {mouse_flag::button4_down, mouse_flag::button4_up, 16, "bt 5", 0xFF00FFFF},
    {mouse_flag::button5_down, mouse_flag::button5_up, 8, "bt 4", 0xFFFFFF00},
};

constexpr std::uint16_t vk_pause = 0x13, vk_space = 32, vk_f4 = 115;
constexpr std::uint16_t vk_alt = 0x12, vk_lalt = 0xA4, vk_ralt = 0xA5;
constexpr std::uint16_t navigation_keys[] = {13, 27, 33, 34, 35, 36, 38, 40, 46};

// Past an edge the ball comes back in on the other side.
int wrap_ball(int v, int limit) {
    if (v < 0)
        return limit;
    if (v > limit)
        return 0;
    return v;
}

bool is_down(std::uint32_t message) {
    return message == key_message::keydown || message == key_message::syskeydown;
}
bool is_up(std::uint32_t message) {
    return message == key_message::keyup || message == key_message::syskeyup;
}

gfx::rect key_area(const key_table& keys, const key_record& k) {
    return {keys.keyboard_origin_x + k.x - 1, keys.keyboard_origin_y + k.y - 1, k.width + 2,
            k.height + 2};
}

} // namespace

std::uint32_t scan_code_of(const key_packet& k) {
    std::uint32_t code = k.vkey == vk_pause ? 0xC5u : k.make_code;
    if (k.flags & key_flag::e0)
        code |= 0xE000;
    if (k.flags & key_flag::e1)
        code |= 0xE100;
    return code;
}

void input_tests::update_counters_text() {
    ui_.set_widget_text("xy", counter_text(counters));
}

void input_tests::on_raw_input(const raw_packet& packet) {
    if (const auto* m = std::get_if<mouse_packet>(&packet.data))
        on_mouse(*m, packet.time_ms);
    else if (const auto* k = std::get_if<key_packet>(&packet.data))
        on_keyboard(*k);
    else if (const auto* h = std::get_if<hid_packet>(&packet.data))
        on_hid(*h);
}

void input_tests::apply_buttons(std::uint16_t flags) {
    for (const button_row& row : button_table) {
        if (flags & row.down) {
            button_mask |= row.bit;
            scene_.track.colour = row.colour;
            if (_UI_ITEM* w = ui_.find_widget(row.widget))
                w->counter_a++;
            ui_.set_widget_checked(row.widget, 1);
        }
        if (flags & row.up) {
            button_mask &= ~row.bit;
            if (_UI_ITEM* w = ui_.find_widget(row.widget))
                w->counter_b++;
            ui_.set_widget_checked(row.widget, 0);
        }
    }
}

void input_tests::wheel_step(bool horizontal, int notches) {
    ui_.invalidate({scene_.ball_x, scene_.ball_y, ball_box, ball_box});
    scene_.wheel_idle_countdown = wheel_idle_ticks;
    if (horizontal) {
        counters.wheel_count_t += notches;
        scene_.ball_x = wrap_ball(scene_.ball_x + 8 * notches, scene_.screen_w - 49);
    } else {
        // A notch away from the user counts -1 and moves the ball up.
        counters.wheel_count_w -= notches;
        scene_.ball_y = wrap_ball(scene_.ball_y - 8 * notches, scene_.screen_h - 49);
    }
    ui_.invalidate({scene_.ball_x, scene_.ball_y, ball_box, ball_box});
    update_counters_text();
}

void input_tests::on_mouse(const mouse_packet& m, std::uint32_t t) {
    if (m.device == 0)
        return;
    const int old = button_mask;
    apply_buttons(m.button_flags);
    if (m.button_flags & mouse_flag::wheel)
        wheel_step(false, m.wheel_data / 120);
    if (m.button_flags & mouse_flag::hwheel)
        wheel_step(true, m.hwheel_data / 120);

    if (button_mask != old) {
        if ((button_mask & 3) == 3)
            chord_seen = 1;
        if (button_mask != 0)
            scene_.track.append(counters.cursor_pos);
        else if (chord_seen == 1)
            reset_tests();
        else
            scene_.track.append(track_store::lift);
    }

    if (m.dx != 0 || m.dy != 0) {
        counters.move_total_x += m.dx;
        counters.move_total_y += m.dy;
        ring_.stamp(t);
        const long long x = static_cast<long long>(counters.cursor_pos.x) + m.dx;
        const long long y = static_cast<long long>(counters.cursor_pos.y) + m.dy;
        counters.cursor_pos.x = static_cast<int>(std::clamp<long long>(x, 0, scene_.screen_w - 1));
        counters.cursor_pos.y = static_cast<int>(std::clamp<long long>(y, 0, scene_.screen_h - 1));
        update_counters_text();
        if (links_.window)
            links_.window->set_cursor_position(counters.cursor_pos);
        if (button_mask != 0)
            scene_.track.append(counters.cursor_pos);
    }
    if (links_.pointer)
        links_.pointer->on_pointer_event(pointer_event::mouse_report, button_mask,
                                         button_mask ^ old);
}

void input_tests::track_alt(const key_packet& k) {
    if (k.vkey != vk_alt && k.vkey != vk_lalt && k.vkey != vk_ralt)
        return;
    const bool right = k.vkey == vk_ralt || (k.flags & key_flag::e0);
    (right ? right_alt_ : left_alt_) = is_down(k.message);
}

void input_tests::on_keyboard(const key_packet& k) {
    on_key_input(k);
    track_alt(k);
    if (is_down(k.message)) {
        if (std::find(std::begin(navigation_keys), std::end(navigation_keys), k.vkey) !=
                std::end(navigation_keys) &&
            links_.pointer)
            links_.pointer->on_pointer_event(pointer_event::key_press, k.vkey, k.flags);
        if (k.vkey == vk_f4 && (left_alt_ || right_alt_) && links_.quit)
            links_.quit();
    }
    if (is_up(k.message) && k.vkey == vk_space)
        reset_tests();
}

void input_tests::on_hid(const hid_packet& h) {
    std::uint8_t b[9] = {};
    std::copy_n(h.report.begin(), std::min<std::size_t>(9, h.report.size()), b);
    if ((b[0] == 1 || b[0] == 4 || b[0] == 5) && b[1] == 0x12 && b[3] == 3) {
        wheel_step(true, static_cast<std::int8_t>(b[4]));
        return;
    }
    std::string notice;
    if (b[3] == 0x6F)
        notice = format_text("Addr:21-24: %02X %02X %02X %02X", b[4], b[5], b[6], b[7]);
    else if (b[0] != 1)
        return;
    else if (b[1] == 0x12 && b[2] == 0 && b[3] == 5)
        notice = format_text("DPI: %d00 , Image Quality: 0x%02X", b[5], b[7]);
    else if (b[1] == 0x12 && b[3] == 1)
        notice = format_text("Mode: %d", b[4] + 1);
    else if (b[1] == 0x12 && b[3] == 2)
        notice = format_text("DPI level: %d", b[4] + 1);
    else if (b[1] == 0xCE)
        notice = format_text("DPI level: %d  ,  Mode %d\r\nBattery: %d", b[3] + 1, b[4] + 1, b[2]);
    if (!notice.empty())
        scene_.show_notice(notice);
}

void input_tests::on_key_input(const key_packet& k) {
    // Windows sends the Pause key twice; the second packet (0xFF, 0x45) is not a key.
    if (k.vkey == 0xFF && k.make_code == 0x45)
        return;
    last_scan_code = scan_code_of(k);
    const int code = static_cast<int>(last_scan_code);
    key_record* const begin = keys_.keys.data();
    key_record* const end = begin + std::clamp(keys_.key_count, 0, key_table::capacity);
    key_record* match =
        std::find_if(begin, end, [&](const key_record& r) { return r.code == code; });
    if (is_down(k.message)) {
        if (match != end && match->down == 0) {
            match->down = 1;
            match->press_count++;
            ui_.invalidate(key_area(keys_, *match));
        }
        const int held = static_cast<int>(
            std::count_if(begin, end, [](const key_record& r) { return r.down == 1; }));
        if (held > max_chord) {
            for (key_record* r = begin; r != end; ++r)
                r->in_max_chord = r->down == 1 ? 1 : 0;
            max_chord = held;
        }
    } else if (is_up(k.message) && match != end) {
        match->release_count++;
        match->down = 0;
        ui_.invalidate(key_area(keys_, *match));
    }
    ui_.set_widget_text("keyscan", format_text(keyscan_format, last_scan_code, max_chord));
}

void input_tests::reset_tests() {
    counters.move_total_x = counters.move_total_y = 0;
    for (key_record& r : keys_.keys)
        r.down = r.in_max_chord = r.press_count = r.release_count = 0;
    max_chord = 0;
    chord_seen = 0;
    scene_.track.reset = 1;
    const char* lamps[] = {"bt l", "bt m", "bt r", "bt 4", "bt 5"};
    for (const char* name : lamps)
        if (_UI_ITEM* w = ui_.find_widget(name))
            w->counter_a = 0;
    for (const char* name : lamps)
        if (_UI_ITEM* w = ui_.find_widget(name))
            w->counter_b = 0;
    {
        std::lock_guard lk(scene_.track.lock);
        std::vector<gfx::point>().swap(scene_.track.points);
        scene_.track.drawn = 0;
        scene_.track.revealed = 0;
    }
    ui_.set_widget_text("keyscan", format_text(keyscan_format, last_scan_code, 0));
    update_counters_text();
    if (links_.window)
        links_.window->invalidate_all();
}
