// Small text helpers: UTF-16 code units of a UTF-8 string, and printf-style formatting.
#pragma once

#include <string>
#include <string_view>

// Malformed UTF-8 bytes become U+FFFD, one per byte, so a name never hashes differently
// from one run to the next.
std::u16string utf8_to_utf16(std::string_view s);

std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
