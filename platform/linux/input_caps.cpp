/*
 * Judges an input node by its capability bits alone, keeping no state. caps_of_evemu builds the
 * bits from a recording's text; is_tested_device and kinds_of each read them without asking the
 * other. So kinds_of excludes nothing: a node with BTN_LEFT and BTN_TOUCH can be a pointer there,
 * though is_tested_device refuses it.
 */
#include "platform/linux/input_caps.h"

#include <charconv>
#include <linux/input-event-codes.h>
#include <map>
#include <vector>

namespace platform {

namespace {

template <std::size_t N> bool any_in(const std::bitset<N>& bits, unsigned from, unsigned to) {
    for (unsigned b = from; b <= to && b < N; ++b)
        if (bits[b])
            return true;
    return false;
}

// Keys that make a keyboard or a mouse: everything below the misc buttons (letters, digits,
// keypad, function keys, media keys up to 0xFF), the mouse buttons, and the extended keys.
bool has_typing_or_mouse_keys(const input_caps& c) {
    for (unsigned k = 1; k < BTN_MISC; ++k)
        if (c.keys[k] && k != KEY_POWER && k != KEY_SLEEP && k != KEY_WAKEUP && k != KEY_SUSPEND)
            return true;
    // The joystick, gamepad and tool buttons between these two ranges do not count, so a plain
    // gamepad does not pass.
    return any_in(c.keys, BTN_MOUSE, BTN_TASK) || any_in(c.keys, KEY_OK, c.keys.size() - 1);
}

bool is_touch_or_tablet(const input_caps& c) {
    return c.props[INPUT_PROP_DIRECT] || c.props[INPUT_PROP_POINTER] ||
           any_in(c.abs, ABS_MT_SLOT, ABS_MT_TOOL_Y) || any_in(c.keys, BTN_TOOL_PEN, BTN_TOUCH) ||
           c.keys[BTN_STYLUS] || c.keys[BTN_STYLUS2] || c.keys[BTN_STYLUS3];
}

bool is_joystick(const input_caps& c) {
    // Absolute X and Y make a joystick only without REL_X, so a mouse that also has absolute axes
    // is not taken for one.
    return any_in(c.keys, BTN_JOYSTICK, BTN_THUMBR) ||
           (c.abs[ABS_X] && c.abs[ABS_Y] && !c.rel[REL_X]);
}

} // namespace

bool is_tested_device(const input_caps& c) {
    const bool reports_rel = c.types[EV_REL] && c.rel.any();
    const bool reports_keys = c.types[EV_KEY] && has_typing_or_mouse_keys(c);
    if (!reports_rel && !reports_keys)
        return false;
    return !is_touch_or_tablet(c) && !is_joystick(c);
}

device_kinds kinds_of(const input_caps& c) {
    device_kinds k;
    k.pointer = (c.types[EV_REL] && (c.rel[REL_X] || c.rel[REL_Y])) ||
                (c.types[EV_KEY] && any_in(c.keys, BTN_LEFT, BTN_TASK));
    // One key from each of two letter rows is needed, so a node with only media keys is no
    // keyboard.
    k.keys = c.types[EV_KEY] && any_in(c.keys, KEY_Q, KEY_P) && any_in(c.keys, KEY_A, KEY_L);
    return k;
}

input_caps caps_of_evemu(std::string_view text) {
    std::map<unsigned, std::vector<unsigned char>> bytes_of_type;
    std::vector<unsigned char> prop_bytes;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const bool bits = line.starts_with("B:"), props = line.starts_with("P:");
        if (!bits && !props)
            continue;
        line.remove_prefix(2);
        std::vector<unsigned char> values;
        while (!line.empty()) {
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            unsigned v = 0;
            const auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), v, 16);
            // Anything but a hex byte ends the line, as does a trailing space or carriage return;
            // the values before it are kept.
            if (ec != std::errc() || v > 0xFF)
                break;
            values.push_back(static_cast<unsigned char>(v));
            line.remove_prefix(static_cast<std::size_t>(p - line.data()));
        }
        if (props)
            prop_bytes.insert(prop_bytes.end(), values.begin(), values.end());
        else if (!values.empty())
            bytes_of_type[values[0]].insert(bytes_of_type[values[0]].end(), values.begin() + 1,
                                            values.end());
    }
    input_caps c;
    auto fill = [](auto& bitset, const std::vector<unsigned char>& bytes) {
        // Bit b of byte i stands for code i * 8 + b, the type byte being already taken off: "B: 02
        // 03 01" sets codes 0 and 1 from 03 and code 8 from 01, which are REL_X, REL_Y and
        // REL_WHEEL. Codes past the set's size are dropped.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            for (unsigned b = 0; b < 8; ++b)
                if ((bytes[i] >> b) & 1 && i * 8 + b < bitset.size())
                    bitset[i * 8 + b] = true;
    };
    // The lines for type 0 list the event types themselves; a type with no line gives no bytes and
    // leaves its set empty.
    fill(c.types, bytes_of_type[EV_SYN]);
    fill(c.keys, bytes_of_type[EV_KEY]);
    fill(c.rel, bytes_of_type[EV_REL]);
    fill(c.abs, bytes_of_type[EV_ABS]);
    fill(c.props, prop_bytes);
    return c;
}

} // namespace platform
