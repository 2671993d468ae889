// File names are UTF-8 strings throughout the program. The file system is reached through
// paths made from them as UTF-8: on Windows a path, stream or C call given a plain narrow
// string reads it in the ANSI code page, which garbles every name outside that page ("josé",
// "測試") and opens or creates the wrong file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

inline std::filesystem::path utf8_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of_path(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Renames `from` over `to`, replacing a file there (which the C library's rename does not do
// on Windows).
inline bool rename_file(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(utf8_path(from), utf8_path(to), ec);
    return !ec;
}

// What keeps `p` from being reached, as a user acts on it: a root that does not exist (a
// drive letter with no drive) is named so, since the system's own word for it can mislead
// (MinGW's library calls a missing drive "File name too long"); else the system's word.
inline std::string path_problem(const std::filesystem::path& p, const std::error_code& ec) {
    std::error_code ignored;
    const std::filesystem::path root = p.root_path();
    if (!root.empty() && !std::filesystem::exists(root, ignored))
        return "there is no " + utf8_of_path(root);
    return ec ? ec.message() : std::string("it does not exist");
}

inline void remove_file(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(utf8_path(path), ec);
}

} // namespace platform
