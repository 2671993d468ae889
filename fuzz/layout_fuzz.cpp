// libFuzzer target: any bytes as keyboard.ini, through the INI reader and the layout loader.
// What is loaded stays in the range where the program's sums cannot overflow.
#include "features/keyboard/keyboard_layout.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ini_file file(std::string_view(reinterpret_cast<const char*>(data), size));
    key_table keys;
    load_keyboard_layout(file, keys);
    if (keys.key_count < 0 || keys.key_count > max_layout_sections)
        std::abort();
    const int limit = max_layout_coordinate;
    for (int i = 0; i < keys.key_count; ++i) {
        const key_record& k = keys.keys[static_cast<std::size_t>(i)];
        if (k.x < -limit || k.x > limit || k.y < -limit || k.y > limit || k.width < 0 ||
            k.width > limit || k.height < 0 || k.height > limit)
            std::abort();
    }
    return 0;
}
