// Keyboard codes on Linux and the shipped layout: every Linux key maps to the scan code and
// virtual key Windows raw input would give, and every key of keyboard.ini lights when pressed.
#include "fake_window.h"
#include "features/keyboard/keyboard_layout.h"
#include "features/keyboard/keyboard_test.h"
#include "platform/recording/evdev_frame.h"

#include <fstream>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <map>
#include <sstream>

namespace {

std::vector<std::string> split_csv_line(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

struct csv_key {
    std::string name;
    int set1 = -1;
    std::vector<int> vkeys;
};

std::map<int, csv_key> read_keymaps() {
    const std::string path = std::string(TESTAP_DEVICE_DATA) + "/keycodes/keymaps.csv";
    std::ifstream f(path);
    if (!f)
        ADD_FAILURE() << "missing device data file " << path;
    std::map<int, csv_key> keys;
    std::string line;
    std::getline(f, line);
    const auto header = split_csv_line(line);
    auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    const std::size_t linux_col = column("Linux Keycode"), set1_col = column("AT set1 keycode"),
                      vk_col = column("Win32 Keycode"), name_col = column("Linux Name");
    while (std::getline(f, line)) {
        const auto fields = split_csv_line(line);
        if (fields.size() <= vk_col || fields[set1_col].empty())
            continue;
        const int code = std::stoi(fields[linux_col], nullptr, 0);
        csv_key& k = keys[code];
        k.name = fields[name_col];
        if (k.set1 < 0)
            k.set1 = std::stoi(fields[set1_col], nullptr, 16);
        if (!fields[vk_col].empty())
            k.vkeys.push_back(std::stoi(fields[vk_col], nullptr, 16));
    }
    return keys;
}

int scan_of(const platform::key_codes& kc) {
    return kc.make_code | (kc.flags & key_flag::e0 ? 0xE000 : 0) |
           (kc.flags & key_flag::e1 ? 0xE100 : 0);
}

// Raw input names the generic key where the table names a side.
int generic_vk(int vk) {
    switch (vk) {
    case 0xA0:
    case 0xA1:
        return 0x10;
    case 0xA2:
    case 0xA3:
        return 0x11;
    case 0xA4:
    case 0xA5:
        return 0x12;
    default:
        return vk;
    }
}

TEST(keymap, agrees_with_the_key_code_table_apart_from_its_known_traps) {
    const auto table = read_keymaps();
    ASSERT_GT(table.size(), 200u);
    // Where Windows raw input differs from the table (see the data's README) and Microsoft's
    // scan code tables for F13 to F24.
    const std::map<int, int> windows_scan = {
        {KEY_SYSRQ, 0xE037}, {KEY_PAUSE, 0xE11D}, {KEY_F13, 0x64}, {KEY_F14, 0x65}, {KEY_F15, 0x66},
        {KEY_F16, 0x67},     {KEY_F17, 0x68},     {KEY_F18, 0x69}, {KEY_F19, 0x6A}, {KEY_F20, 0x6B},
        {KEY_F21, 0x6C},     {KEY_F22, 0x6D},     {KEY_F23, 0x6E}, {KEY_F24, 0x76}};
    int checked = 0;
    for (const auto& [code, k] : table) {
        if (code >= 0x300)
            continue;
        platform::key_codes kc;
        ASSERT_TRUE(platform::translate_key(static_cast<std::uint16_t>(code), kc)) << k.name;
        const auto special = windows_scan.find(code);
        EXPECT_EQ(scan_of(kc), special != windows_scan.end() ? special->second : k.set1) << k.name;
        if (!k.vkeys.empty()) {
            bool any = false;
            for (int vk : k.vkeys)
                any = any || generic_vk(vk) == kc.vkey;
            EXPECT_TRUE(any) << k.name << " vk " << kc.vkey;
        }
        ++checked;
    }
    EXPECT_GT(checked, 200);
}

TEST(keymap, special_keys_follow_windows_raw_input) {
    struct special {
        std::uint16_t linux_code;
        int scan;
        int vkey;
    };
    const special keys[] = {{KEY_SYSRQ, 0xE037, 0x2C},    {KEY_PAUSE, 0xE11D, 0x13},
                            {KEY_RIGHTALT, 0xE038, 0x12}, {KEY_RIGHTCTRL, 0xE01D, 0x11},
                            {KEY_KPENTER, 0xE01C, 0x0D},  {KEY_NUMLOCK, 0x45, 0x90},
                            {KEY_LEFTSHIFT, 0x2A, 0x10},  {KEY_UP, 0xE048, 0x26}};
    for (const special& s : keys) {
        platform::key_codes kc;
        ASSERT_TRUE(platform::translate_key(s.linux_code, kc));
        EXPECT_EQ(scan_of(kc), s.scan) << s.linux_code;
        EXPECT_EQ(kc.vkey, s.vkey) << s.linux_code;
    }
    platform::key_codes none;
    EXPECT_FALSE(platform::translate_key(BTN_LEFT, none));
}

TEST(shipped_layout, has_104_keys_that_fit_1024_by_768_above_the_toolbar) {
    key_table keys;
    ASSERT_TRUE(load_keyboard_layout(TESTAP_SOURCE_DIR "/res/keyboard.ini", keys));
    EXPECT_EQ(keys.key_count, 104);
    EXPECT_LE(keys.keyboard_origin_x + keys.keyboard_extent_w, 1024);
    EXPECT_LE(keys.keyboard_origin_y + keys.keyboard_extent_h, 768 - 40);
    EXPECT_GE(keys.keyboard_origin_y - 40, 100) << "keyscan stays clear of the top labels";
}

TEST(shipped_layout, every_key_lights_when_its_linux_key_is_pressed) {
    key_table keys;
    ASSERT_TRUE(load_keyboard_layout(TESTAP_SOURCE_DIR "/res/keyboard.ini", keys));
    ui_mgr ui;
    fake_window window;
    ui.set_owner(&window);
    const gfx::font_table fonts({});
    keyboard_test tests(ui, keys, fonts, 1366, 768);

    // The Linux key whose packets carry each scan code.
    std::map<int, std::uint16_t> linux_of_scan;
    for (std::uint16_t code = 1; code < 0x300; ++code) {
        platform::key_codes kc;
        if (platform::translate_key(code, kc) && !linux_of_scan.contains(scan_of(kc)))
            linux_of_scan[kc.vkey == 0x13 ? 0xE1C5 : scan_of(kc)] = code;
    }
    for (int i = 0; i < keys.key_count; ++i) {
        const key_record& k = keys.keys[i];
        const auto linux_code = linux_of_scan.find(k.code);
        ASSERT_NE(linux_code, linux_of_scan.end()) << k.name << " code " << k.code;
        platform::evdev_framer framer(1);
        std::vector<raw_packet> packets;
        framer.feed({0, EV_KEY, linux_code->second, 1}, packets);
        for (const raw_packet& p : packets)
            tests.on_key_input(std::get<key_packet>(p.data));
        EXPECT_EQ(k.down, 1) << k.name;
        EXPECT_EQ(k.press_count, 1) << k.name;
        packets.clear();
        framer.feed({0, EV_KEY, linux_code->second, 0}, packets);
        for (const raw_packet& p : packets)
            tests.on_key_input(std::get<key_packet>(p.data));
        EXPECT_EQ(k.down, 0) << k.name;
    }
}

} // namespace
