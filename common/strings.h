// Small text helpers every layer uses, header-only so that no layer links another for them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// ASCII letters lowered; other bytes (UTF-8 among them) as they are.
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or 0 when it is
// none (a stray byte, an overlong form, a surrogate, past U+10FFFF, cut short).
inline std::size_t utf8_sequence(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return 1;
    const std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || s.size() < n)
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
    if ((c == 0xE0 && byte(1) < 0xA0) || (c == 0xED && byte(1) >= 0xA0) ||
        (c == 0xF0 && byte(1) < 0x90) || (c == 0xF4 && byte(1) >= 0x90))
        return 0;
    return n;
}

// `s` as a JSON string, quotes included: quote and backslash escaped, control characters and
// DEL as \u00XX, UTF-8 passed through, and any byte that is not UTF-8 as U+FFFD, so that the
// text is always valid JSON whatever a device named itself.
inline void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    while (!s.empty()) {
        const char c = s.front();
        const std::size_t n = utf8_sequence(s);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            s.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
            out += esc;
        } else {
            out.append(s.substr(0, n));
        }
        s.remove_prefix(n);
    }
    out += '"';
}

inline std::string json_string(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

// The value of a hexadecimal digit, or -1.
inline int hex_digit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Whether the well-formed sequence of `n` bytes at the start of `s` is a control character:
// C0, DEL or C1.
inline bool is_control(std::string_view s, std::size_t n) {
    const auto c = static_cast<unsigned char>(s[0]);
    return n == 1 ? c < 0x20 || c == 0x7F
                  : n == 2 && c == 0xC2 && static_cast<unsigned char>(s[1]) < 0xA0;
}

// `s` with every control character (C0 but those in `kept`, DEL, C1) and every byte that is not
// UTF-8 as U+FFFD: text from devices and people that may reach a terminal, where an escape
// sequence would act rather than show.
inline std::string printable_text(std::string_view s, std::string_view kept = "") {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const std::size_t n = utf8_sequence(s);
        const bool control = n > 0 && is_control(s, n) && !(n == 1 && kept.find(s[0]) != kept.npos);
        if (n == 0 || control)
            out += "\xEF\xBF\xBD";
        else
            out.append(s.substr(0, n));
        s.remove_prefix(n == 0 ? 1 : n);
    }
    return out;
}
