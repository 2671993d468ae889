// Small text helpers: UTF-16 code units of a UTF-8 string; the catalogue and formatting of the
// texts people read (common/texts.h).
#pragma once

#include "common/texts.h"

#include <cstdio>
#include <string>
#include <string_view>

// Malformed UTF-8 bytes become U+FFFD, one per byte, so a name never hashes differently
// from one run to the next.
std::u16string utf8_to_utf16(std::string_view s);
