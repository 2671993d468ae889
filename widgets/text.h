// Small text helpers: UTF-16 code units of a UTF-8 string, and printf-style formatting.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The dialect of the C library's printf: MinGW-w64 names its C99 one (with %zu and %lld), which
// its plain "printf" check does not know.
#ifdef __MINGW_PRINTF_FORMAT
#define TESTAP_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define TESTAP_PRINTF_FORMAT printf
#endif

// Malformed UTF-8 bytes become U+FFFD, one per byte, so a name never hashes differently
// from one run to the next.
std::u16string utf8_to_utf16(std::string_view s);

std::string format_text(const char* fmt, ...) __attribute__((format(TESTAP_PRINTF_FORMAT, 1, 2)));
