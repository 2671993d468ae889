/*
 * Turns the numbered sections of a layout file into packed key records, with the picture's origin
 * and its extent measured from that origin. Numbers are clamped as they are read, so later
 * arithmetic on them needs no overflow checks. The path overload loads the file and hands it to
 * the other.
 */
#include "features/keyboard/keyboard_layout.h"

#include "widgets/text.h"

#include <algorithm>
#include <cstdio>

namespace {
// The largest sum formed below is 32767 + 32767 + 1 = 65535.
int coordinate(int v) {
    return std::clamp(v, -max_layout_coordinate, max_layout_coordinate);
}
int length(int v) {
    return std::clamp(v, 0, max_layout_coordinate);
}
} // namespace

bool load_keyboard_layout(const ini_file& file, key_table& keys) {
    keys.keyboard_origin_x = coordinate(file.get_int("SET", "x", 0));
    keys.keyboard_origin_y = coordinate(file.get_int("SET", "y", 0));
    keys.key_count = 0;
    bool any_key = false;
    int extent_w = 0, extent_h = 0;
    // At most 120 sections fit the table's 200 slots. Gaps are allowed: KEY 1 and KEY 3 fill slots
    // 0 and 1.
    for (int n = 1; n <= max_layout_sections; ++n) {
        const std::string section = format_text("KEY %d", n);
        std::string name = file.get_string(section, "name", no_name_text);
        if (name == no_name_text)
            continue;
        any_key = true;
        key_record& k = keys.keys[keys.key_count];
        k = key_record{};
        k.name = std::move(name);
        k.code = file.get_int(section, "code", 0);
        k.x = coordinate(file.get_int(section, "x", 0));
        k.y = coordinate(file.get_int(section, "y", 0));
        k.width = length(file.get_int(section, "width", 0));
        k.height = length(file.get_int(section, "height", 0));
        k.small_font = file.get_int(section, "small_font", 0);
        // Compared with the value already raised by one, so a key ending one pixel beyond the
        // widest so far leaves the extent as it is.
        if (k.x + k.width > extent_w)
            extent_w = k.x + k.width + 1;
        // A key ending at 100 sets the extent to 101; one ending at 101 leaves it, and one ending
        // at 102 makes it 103.
        if (k.y + k.height > extent_h)
            extent_h = k.y + k.height + 1;
        ++keys.key_count;
    }
    keys.keyboard_extent_w = extent_w;
    keys.keyboard_extent_h = extent_h;
    return any_key;
}

bool load_keyboard_layout(const std::string& path, key_table& keys) {
    bool cut = false;
    const ini_file file = ini_file::load(path, max_layout_bytes, &cut);
    if (cut)
        std::fprintf(stderr,
                     "testap: %s is larger than a keyboard layout can be; only its first %zu KB "
                     "are read\n",
                     path.c_str(), max_layout_bytes / 1024);
    return load_keyboard_layout(file, keys);
}

// With origin 500, extent 300 and bottom 720 the end is 800, so the origin becomes 420, or `top`
// if that is lower on the screen. Call it before the keyboard test caches its picture, which is
// drawn at this origin.
void fit_keyboard_picture(key_table& keys, int top, int bottom) {
    const int end = keys.keyboard_origin_y + keys.keyboard_extent_h;
    if (end > bottom)
        keys.keyboard_origin_y = std::max(top, bottom - keys.keyboard_extent_h);
}
