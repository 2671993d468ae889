/*
 * Folds the events of one device into packets. Motion, wheel movement and button changes gather in
 * members until a SYN_REPORT sends them as one mouse packet, while keys go out as soon as they are
 * read. feed is the entry for events and sets time_us_ first, because push copies it into the
 * packets made during that call. down_ outlives the frames, as the Alt state depends on it; the
 * sums do not.
 */
#include "platform/recording/evdev_frame.h"

#include "platform/recording/event_codes.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// set1 packs two things: the prefix in the high byte and the make code in the low byte, which
// translate_key takes apart.
struct keymap_entry {
    std::uint16_t linux_code;
    std::uint16_t set1;
    std::uint16_t vkey;
};

// The entries must stand in ascending order of linux_code, since translate_key finds them by
// binary search.
constexpr keymap_entry keymap[] = {
#include "platform/recording/keymap_table.inc"
};

struct button_flags {
    std::uint16_t code, down, up;
};

// BTN_SIDE is the fourth button (back) and BTN_EXTRA the fifth (forward).
constexpr button_flags buttons[] = {
    {ev::btn_left, mouse_flag::left_down, mouse_flag::left_up},
    {ev::btn_right, mouse_flag::right_down, mouse_flag::right_up},
    {ev::btn_middle, mouse_flag::middle_down, mouse_flag::middle_up},
    {ev::btn_side, mouse_flag::button4_down, mouse_flag::button4_up},
    {ev::btn_extra, mouse_flag::button5_down, mouse_flag::button5_up},
};

constexpr std::uint16_t pause_tail_make = 0x45, pause_tail_vkey = 0xFF;

// Clamping keeps the direction of a huge sum: 300 notches are 36000, which goes out as 32767,
// where a plain cast would give -29536.
std::int16_t to_wheel_data(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

std::int32_t to_motion(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// In 120ths of a notch, as Windows gives wheel data: a high-resolution wheel's own fractions
// (it sends REL_WHEEL in the frame that completes a notch as well, which would count that notch
// twice), else whole notches.
std::int16_t wheel_data_of(std::int64_t steps, bool hires, std::int64_t hires_sum) {
    // With one step and a high-resolution sum of 120 in the same frame the result is 120, not 240;
    // without high resolution, -2 steps give -240.
    return to_wheel_data(hires ? hires_sum : steps * 120);
}

// Null tells on_key that the code is none of these five buttons and may still be a key.
const button_flags* find_button(std::uint16_t code) {
    for (const auto& b : buttons)
        if (b.code == code)
            return &b;
    return nullptr;
}

} // namespace

bool translate_key(std::uint16_t linux_code, key_codes& out) {
    const auto* end = std::end(keymap);
    const auto* it =
        std::lower_bound(std::begin(keymap), end, linux_code,
                         [](const keymap_entry& e, std::uint16_t c) { return e.linux_code < c; });
    // lower_bound stops at the first entry not below the code, so an unlisted code lands on its
    // neighbour or on the end.
    if (it == end || it->linux_code != linux_code)
        return false;
    // A set1 of 0xE11D splits into make code 0x1D and the flag e1; a high byte other than E0 or E1
    // gives no prefix flag.
    out.make_code = it->set1 & 0xFF;
    out.flags = (it->set1 & 0xFF00) == 0xE000   ? key_flag::e0
                : (it->set1 & 0xFF00) == 0xE100 ? key_flag::e1
                                                : 0;
    out.vkey = it->vkey;
    return true;
}

void evdev_framer::emit_key(std::uint16_t code, bool down, bool repeat, std::uint32_t time_ms,
                            std::vector<raw_packet>& out) {
    key_codes kc;
    if (!translate_key(code, kc))
        return;
    // Windows marks keys typed while Alt is held (and Alt itself) as system keys.
    const bool alt = down_[ev::key_leftalt] || down_[ev::key_rightalt] ||
                     ((code == ev::key_leftalt || code == ev::key_rightalt) && down && !repeat);
    key_packet k;
    k.device = device_;
    k.make_code = kc.make_code;
    // make is 0, so a press leaves just the prefix; releasing an E0 key gives 2 | 1 = 3.
    k.flags = static_cast<std::uint16_t>(kc.flags | (down ? key_flag::make : key_flag::brk));
    k.vkey = kc.vkey;
    k.message = down ? (alt ? key_message::syskeydown : key_message::keydown)
                     : (alt ? key_message::syskeyup : key_message::keyup);
    push(out, time_ms, {time_ms, k});
    if (code == ev::key_pause) {
        // The second half of Pause's E1 1D 45 sequence, as Windows delivers it.
        key_packet tail = k;
        tail.make_code = pause_tail_make;
        tail.flags = down ? key_flag::make : key_flag::brk;
        tail.vkey = pause_tail_vkey;
        push(out, time_ms, {time_ms, tail});
    }
}

void evdev_framer::on_key(std::uint16_t code, std::int32_t value, std::uint32_t time_ms,
                          std::vector<raw_packet>& out) {
    // Indexing a bitset past its size is undefined, and a recording can hold codes up to 0xFFFF.
    if (code >= down_.size())
        return;
    if (const button_flags* b = find_button(code)) {
        // A value of 2 is autorepeat, which for a button is no new transition.
        if (value == 2)
            return;
        // The flags are joined, so a left press and release within one frame both survive as
        // 0x0003.
        buttons_ |= value ? b->down : b->up;
        have_mouse_ = true;
        down_[code] = value != 0;
        return;
    }
    if (code >= ev::btn_misc && code < ev::key_ok)
        return; // joystick, touch and tool buttons are not keys
    // down_ changes after emit_key has run: releasing Alt still finds its own bit set and goes out
    // as syskeyup. The first press finds the bit clear, which is why emit_key tests the code too.
    emit_key(code, value != 0, value == 2, time_ms, out);
    down_[code] = value != 0;
}

// A frame with nothing but keys leaves have_mouse_ false and sends no mouse packet. Motion that
// cancels out, such as +1 and -1, still sends one.
void evdev_framer::flush(std::uint32_t time_ms, std::vector<raw_packet>& out) {
    mouse_packet m;
    m.device = device_;
    m.button_flags = buttons_;
    m.dx = to_motion(dx_);
    m.dy = to_motion(dy_);
    if (hires_wheel_ || wheel_steps_) {
        m.button_flags |= mouse_flag::wheel;
        m.wheel_data = wheel_data_of(wheel_steps_, hires_wheel_, wheel_hires_);
        have_mouse_ = true;
    }
    if (hires_hwheel_ || hwheel_steps_) {
        m.button_flags |= mouse_flag::hwheel;
        m.hwheel_data = wheel_data_of(hwheel_steps_, hires_hwheel_, hwheel_hires_);
        have_mouse_ = true;
    }
    if (have_mouse_)
        push(out, time_ms, {time_ms, m});
    // The sums are cleared even when nothing was sent, so each frame starts from zero.
    clear_frame();
}

// down_ and dropping_ stay as they are: a held Alt or a loss in progress reaches past the end of a
// frame.
void evdev_framer::clear_frame() {
    buttons_ = 0;
    have_mouse_ = hires_wheel_ = hires_hwheel_ = false;
    dx_ = dy_ = wheel_steps_ = hwheel_steps_ = wheel_hires_ = hwheel_hires_ = 0;
}

void evdev_framer::events_lost(std::uint32_t time_ms, std::vector<raw_packet>& out) {
    // Flushing first keeps the movement from before the loss ahead of the loss report. When the
    // reader calls this directly, both carry the time_us of the last event fed.
    flush(time_ms, out);
    ++dropped_count_;
    push(out, time_ms, {time_ms, reports_lost{device_, 1}});
}

// Appends without clearing `out`, so a caller can gather several frames in one vector.
void evdev_framer::push(std::vector<raw_packet>& out, std::uint32_t time_ms, raw_packet&& p) const {
    p.time_ms = time_ms;
    p.time_us = time_us_;
    out.push_back(std::move(p));
}

void evdev_framer::feed(const input_event_data& e, std::vector<raw_packet>& out) {
    time_us_ = e.time_us;
    if (e.type == ev::syn) {
        if (e.code == ev::syn_dropped) {
            events_lost(e.time_ms, out);
            dropping_ = true;
        } else if (e.code == ev::syn_report) {
            // The SYN_REPORT that ends a loss closes a broken frame, so it only switches dropping_
            // off; the next event starts a fresh frame.
            if (!dropping_)
                flush(e.time_ms, out);
            dropping_ = false;
        }
        return;
    }
    if (dropping_)
        return;
    if (e.type == ev::key) {
        // Key packets go out at once, in event order; buttons join the frame's mouse packet.
        on_key(e.code, e.value, e.time_ms, out);
        return;
    }
    if (e.type != ev::rel)
        return;
    switch (e.code) {
    case ev::rel_x:
        dx_ += e.value;
        have_mouse_ = true;
        break;
    case ev::rel_y:
        dy_ += e.value;
        have_mouse_ = true;
        break;
    case ev::rel_wheel:
        wheel_steps_ += e.value;
        break;
    case ev::rel_hwheel:
        hwheel_steps_ += e.value;
        break;
    case ev::rel_wheel_hi_res:
        // The flag, not the sum, selects high resolution: fractions of +30 and -30 must report 0
        // and not fall back on whole steps.
        hires_wheel_ = true;
        wheel_hires_ += e.value;
        break;
    case ev::rel_hwheel_hi_res:
        hires_hwheel_ = true;
        hwheel_hires_ += e.value;
        break;
    default:
        break;
    }
}

} // namespace platform
