/*
 * Tells scans from typing by following the keys of each device in a burst of its own, so two
 * keyboards do not mix. Characters gather while presses follow quickly one at a time, and Enter
 * hands them over as a scan.
 */
#include "features/line/scan_reader.h"

#include <cstring>

namespace {

constexpr std::uint16_t vk_return = 0x0D, vk_shift = 0x10, vk_lshift = 0xA0, vk_rshift = 0xA1;

bool is_shift(std::uint16_t vkey) {
    return vkey == vk_shift || vkey == vk_lshift || vkey == vk_rshift;
}

struct punctuation {
    std::uint16_t vkey;
    char plain, shifted;
};

constexpr punctuation punctuation_keys[] = {
    {0x20, ' ', ' '}, {0xBA, ';', ':'},  {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
    {0xBE, '.', '>'}, {0xBF, '/', '?'},  {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'},
    {0xDD, ']', '}'}, {0xDE, '\'', '"'}, {0x6A, '*', '*'}, {0x6B, '+', '+'}, {0x6D, '-', '-'},
    {0x6E, '.', '.'}, {0x6F, '/', '/'},
};

} // namespace

char typed_character(std::uint16_t vkey, bool shift) {
    if (vkey >= 'A' && vkey <= 'Z')
        return static_cast<char>(shift ? vkey : vkey - 'A' + 'a');
    // The digit is the index into the shifted signs: Shift with 2 gives '@'.
    if (vkey >= '0' && vkey <= '9')
        return shift ? ")!@#$%^&*("[vkey - '0'] : static_cast<char>(vkey);
    if (vkey >= 0x60 && vkey <= 0x69) // the keypad's digits
        return static_cast<char>('0' + vkey - 0x60);
    for (const punctuation& p : punctuation_keys)
        if (p.vkey == vkey)
            return shift ? p.shifted : p.plain;
    return 0;
}

std::optional<scan_reader::scan> scan_reader::on_key(const key_packet& k, std::uint64_t time_us,
                                                     bool named_scanner) {
    burst& b = bursts_[k.device];
    const bool down = key_message::is_down(k.message);
    // Shift stays out of the held keys, or a capital letter would count as two keys pressed
    // together.
    if (is_shift(k.vkey)) {
        b.shift = down;
        return std::nullopt;
    }
    if (!down) {
        b.held.erase(k.vkey);
        return std::nullopt;
    }
    // Asked before the key is added, so a key that repeats while held is not taken for a second
    // one.
    const bool together = !b.held.empty() && !b.held.contains(k.vkey);
    b.held.insert(k.vkey);
    if (together) {
        b.text.clear();
        b.last_press_us = 0;
        return std::nullopt;
    }
    // A gap of exactly 15000 is already too long. The press then starts a new text instead of
    // being lost.
    const bool in_time = named_scanner || time_us - b.last_press_us < max_gap_us;
    b.last_press_us = time_us;
    if (!in_time)
        b.text.clear();
    if (k.vkey == vk_return) {
        scan s{k.device, std::move(b.text), b.started_us};
        // A moved-from string may still hold something, so it is emptied explicitly. A named
        // scanner may send a single character, but an empty text is no scan from anyone.
        b.text.clear();
        if (!in_time || (s.text.size() < min_length && !named_scanner) || s.text.empty())
            return std::nullopt;
        return s;
    }
    const char c = typed_character(k.vkey, b.shift);
    if (c == 0) {
        // A key that types nothing (a function key, an arrow) is no part of a scan.
        b.text.clear();
        b.last_press_us = 0;
        return std::nullopt;
    }
    if (b.text.empty())
        b.started_us = time_us;
    if (b.text.size() < max_length)
        b.text += c;
    return std::nullopt;
}

bool scan_reader::typing_fast(std::uint64_t device) const {
    const auto b = bursts_.find(device);
    return b != bursts_.end() && !b->second.text.empty();
}
