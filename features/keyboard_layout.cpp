#include "features/keyboard_layout.h"

#include "widgets/text.h"

bool load_keyboard_layout(const ini_file& file, key_table& keys) {
    keys.keyboard_origin_x = file.get_int("SET", "x", 0);
    keys.keyboard_origin_y = file.get_int("SET", "y", 0);
    keys.key_count = 0;
    bool any_key = false;
    int extent_w = 0, extent_h = 0;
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
        k.x = file.get_int(section, "x", 0);
        k.y = file.get_int(section, "y", 0);
        k.width = file.get_int(section, "width", 0);
        k.height = file.get_int(section, "height", 0);
        k.small_font = file.get_int(section, "small_font", 0);
        // Compared with the value already raised by one, so a key ending one pixel beyond the
        // widest so far leaves the extent as it is. In 64 bits: file numbers may be extreme.
        if (static_cast<long long>(k.x) + k.width > extent_w)
            extent_w = static_cast<int>(static_cast<long long>(k.x) + k.width + 1);
        if (static_cast<long long>(k.y) + k.height > extent_h)
            extent_h = static_cast<int>(static_cast<long long>(k.y) + k.height + 1);
        ++keys.key_count;
    }
    keys.keyboard_extent_w = extent_w;
    keys.keyboard_extent_h = extent_h;
    return any_key;
}

bool load_keyboard_layout(const std::string& path, key_table& keys) {
    return load_keyboard_layout(ini_file::load(path), keys);
}
