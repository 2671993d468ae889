// The program's text is UTF-8; Windows' wide functions take and give UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring wide_of(std::string_view utf8);
std::string utf8_of(std::wstring_view text);

} // namespace platform
