/*
 * Parses INI text in one pass into two views of the same lines: a lower-cased map of sections and
 * keys that lookups use, and a list of key lines in file order with their line numbers. load reads
 * a bounded number of bytes and hands them to the parsing constructor. The getters go through find
 * and fall back to the caller's default; get_checked_int also returns to the list to name the line
 * it refuses.
 */
#include "config/ini_file.h"
#include "platform/utf8_path.h"

#include "common/strings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The carriage return counts as a blank, so a CRLF file parses like an LF one. The newline is left
// out because the constructor has already split on it.
std::string_view trim(std::string_view s) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Cuts UTF-8 text after `max` characters, never inside a character.
std::string cut_chars(std::string_view s, std::size_t max) {
    std::size_t chars = 0, i = 0;
    while (i < s.size() && chars < max) {
        // The first byte is taken whatever it is, then its continuation bytes (10xxxxxx), so each
        // turn moves forward even on malformed text. A two-byte letter followed by "ab" is cut at
        // max 2 to three bytes.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
        ++chars;
    }
    return std::string(s.substr(0, i));
}

} // namespace

int profile_int(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Unsigned arithmetic wraps where signed overflow would be undefined: "4294967295" gives -1.
    // Reading stops at the first non-digit, so "12abc" gives 12.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

ini_file::ini_file(std::string_view text) {
    // A UTF-8 byte-order mark is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Null before the first header and inside a repeated section: key lines there still reach
    // entries_, but not the map. The pointer stays good while sections_ grows, since unordered_map
    // does not move its elements.
    std::unordered_map<std::string, std::string>* current = nullptr;
    std::string current_name;
    int line_number = 0;
    while (!text.empty()) {
        // Counted before blank lines and comments are skipped, so the numbers match the file.
        ++line_number;
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // Without a closing bracket the rest of the line is the name; text after the bracket
            // is dropped, so "[ Main ] x" opens "main".
            const std::string name = ascii_lower(trim(line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            // Only the first section of a name is ever searched.
            current = sections_.contains(name) ? nullptr : &sections_[name];
            current_name = name;
            continue;
        }
        // Only the first '=' splits: "a=b=c" has the key "a" and the value "b=c".
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            stray_lines_.push_back(line_number);
            continue;
        }
        std::string key = ascii_lower(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        // One matching pair of quotes comes off after trimming, so blanks inside it survive. The
        // size check keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        entries_.push_back({current_name, key, cut_chars(value, max_value_chars), line_number});
        // try_emplace leaves an existing key alone, which makes the first one win. The key may be
        // moved because entries_ already holds a copy.
        if (current)
            current->try_emplace(std::move(key), entries_.back().value);
    }
}

bool is_special_file(const std::string& path) {
    // status follows symbolic links, so a link to a device counts as special. A missing path or a
    // failed query gives false, and load then lets the opening decide.
    std::error_code ec;
    const auto kind = std::filesystem::status(platform::utf8_path(path), ec).type();
    return !ec && kind != std::filesystem::file_type::not_found &&
           kind != std::filesystem::file_type::regular;
}

ini_file ini_file::load(const std::string& path, std::size_t limit, bool* cut) {
    if (cut)
        *cut = false;
    // A FIFO or a device could hold the reader for ever: only a file is read.
    if (is_special_file(path)) {
        std::fprintf(stderr, "testap: %s is not a regular file; it is not read\n", path.c_str());
        return {};
    }
    std::ifstream f(platform::utf8_path(path), std::ios::binary);
    if (!f)
        return {};
    std::string text;
    char chunk[16384];
    for (;;) {
        f.read(chunk, sizeof chunk);
        // A short last read sets the stream's fail state but still delivers its bytes, so the
        // count decides and not the stream; the next turn gets 0 and ends the loop.
        const auto got = static_cast<std::size_t>(f.gcount());
        if (got == 0)
            break;
        // A file of exactly `limit` bytes is not cut. With a limit of 20000 and a file of 30000,
        // 16384 bytes are kept, then 3616 of the next 13616, so the last line may be partial.
        if (text.size() + got > limit) {
            text.append(chunk, limit - text.size());
            if (cut)
                *cut = true;
            break;
        }
        text.append(chunk, got);
    }
    return ini_file(text);
}

// The pointer leads into sections_ and must not outlive this object. An empty value is found, and
// is not null.
const std::string* ini_file::find(std::string_view section, std::string_view key) const {
    const auto s = sections_.find(ascii_lower(section));
    if (s == sections_.end())
        return nullptr;
    const auto k = s->second.find(ascii_lower(key));
    return k == s->second.end() ? nullptr : &k->second;
}

bool ini_file::has_section(std::string_view section) const {
    return sections_.contains(ascii_lower(section));
}

std::string ini_file::get_string(std::string_view section, std::string_view key,
                                 std::string_view default_value) const {
    const std::string* v = find(section, key);
    return v ? *v : cut_chars(default_value, max_value_chars);
}

int ini_file::get_checked_int(std::string_view section, std::string_view key, int default_value,
                              int low, int high, const std::string& file_name,
                              std::vector<std::string>& problems) const {
    const std::string* v = find(section, key);
    if (!v)
        return default_value;
    long long value = 0;
    // Trimmed again because quotes may have kept blanks in the value.
    const std::string_view text = trim(*v);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stricter than profile_int: "12abc", "+5" and an empty value are refused. The range is
    // checked in long long, before narrowing to int.
    if (ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high)
        return static_cast<int>(value);
    // The first key of the name in the first section of the name is the one that counts.
    int line = 0;
    for (const entry& e : entries_)
        if (e.section == ascii_lower(section) && e.key == ascii_lower(key)) {
            line = e.line;
            break;
        }
    problems.push_back(file_name + " line " + std::to_string(line) + ": " + std::string(key) +
                       " = '" + *v + "' is not a whole number from " + std::to_string(low) +
                       " to " + std::to_string(high) + "; " + std::to_string(default_value) +
                       " is used");
    return default_value;
}

int ini_file::get_int(std::string_view section, std::string_view key, int default_value) const {
    const std::string* v = find(section, key);
    // An empty value counts as absent, but text without a leading number, such as "abc", gives 0
    // and not the default.
    if (!v || v->empty())
        return default_value;
    return profile_int(*v);
}
