// The program's text is UTF-8; Windows' wide functions take and give UTF-16.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::wstring wide_of(std::string_view utf8);
std::string utf8_of(std::wstring_view text);

// The program's arguments in UTF-8, from the wide command line: main's argv holds them in the
// ANSI code page, where a file named outside it arrives as question marks.
std::vector<std::string> utf8_arguments();

} // namespace platform
