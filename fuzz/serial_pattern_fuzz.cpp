// libFuzzer target: the bytes before the first newline as a serial pattern, those after as a
// label. Whatever the pattern, compiling and matching end; and a label written out as an
// escaped literal pattern matches itself and nothing longer.
#include "features/line/serial_pattern.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = text.find('\n');
    const std::string_view pattern = text.substr(0, newline);
    const std::string_view label =
        newline == std::string_view::npos ? "" : text.substr(newline + 1);
    auto compiled = serial_pattern::compile(pattern);
    if (const auto* p = std::get_if<serial_pattern>(&compiled))
        (void)p->matches(label);

    std::string literal;
    for (const char c : label.substr(0, 64)) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
        literal += static_cast<unsigned char>(c) < 0x80 ? escaped : std::string(1, c);
    }
    auto exact = serial_pattern::compile(literal);
    if (const auto* p = std::get_if<serial_pattern>(&exact)) {
        const std::string whole(label.substr(0, 64));
        if (!p->matches(whole) || p->matches(whole + "x"))
            std::abort();
    }
    return 0;
}
