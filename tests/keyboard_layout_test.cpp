// keyboard.ini: the INI reader's profile semantics and the key table it fills.
#include "config/ini_file.h"
#include "features/keyboard/keyboard_layout.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(ini, names_match_without_case_and_the_first_of_a_name_wins) {
    const ini_file f("[Set]\nX = 12\nx=99\n[KEY 1]\nName=Esc\n[key 1]\nname=Other\n");
    EXPECT_EQ(f.get_int("SET", "x", 0), 12);
    EXPECT_EQ(f.get_string("KEY 1", "NAME", "@"), "Esc");
    EXPECT_EQ(f.get_string("KEY 2", "name", "@_NOSTR_"), "@_NOSTR_");
    EXPECT_EQ(f.get_int("KEY 1", "code", 7), 7);
}

TEST(ini, integers_read_as_the_profile_functions_read_them) {
    const std::pair<const char*, int> cases[] = {
        {"42", 42},  {"-7", -7}, {"  15px", 15},    {"abc", 0},
        {"0x1D", 0}, {"+3", 3},  {"4294967297", 1}, // wraps at 32 bits
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(profile_int(text), value) << text;
    EXPECT_EQ(ini_file("[a]\nv=\n").get_int("a", "v", 5), 5) << "empty reads as missing";
}

TEST(ini, values_are_cut_at_199_characters_and_binary_garbage_is_survived) {
    const std::string long_name(100000, 'k');
    const ini_file f("[KEY 1]\nname=" + long_name + "\n");
    EXPECT_EQ(f.get_string("KEY 1", "name", ""), std::string(199, 'k'));
    std::string cjk;
    for (int i = 0; i < 300; ++i)
        cjk += "\xE9\x8D\xB5"; // one character, three bytes
    const ini_file c("[a]\nv=" + cjk + "\n");
    EXPECT_EQ(c.get_string("a", "v", "").size(), 199u * 3) << "cut between characters";

    std::string garbage;
    for (int i = 0; i < 5000; ++i)
        garbage += static_cast<char>((i * 7919) & 0xFF);
    const ini_file g(garbage + "\n[KEY 1]\nname=A");
    EXPECT_EQ(g.get_string("KEY 1", "name", ""), "A") << "no newline at the end";
}

TEST(layout, sections_1_3_and_200_give_two_keys_packed_in_order) {
    key_table keys;
    const ini_file f("[KEY 1]\nname=A\n[KEY 3]\nname=\ncode=30\n[KEY 200]\nname=Z\n");
    EXPECT_TRUE(load_keyboard_layout(f, keys));
    ASSERT_EQ(keys.key_count, 2);
    EXPECT_EQ(keys.keys[0].name, "A");
    EXPECT_EQ(keys.keys[1].name, "") << "name= is an empty caption";
    EXPECT_EQ(keys.keys[1].code, 30);
    EXPECT_EQ(keys.keyboard_origin_x, 0) << "no SET section";
}

TEST(layout, extents_grow_only_past_the_raised_edge) {
    key_table keys;
    const ini_file f("[KEY 1]\nname=a\nwidth=50\nheight=10\n[KEY 2]\nname=b\nwidth=51\n");
    load_keyboard_layout(f, keys);
    EXPECT_EQ(keys.keyboard_extent_w, 51);
    EXPECT_EQ(keys.keyboard_extent_h, 11);
    const ini_file g("[KEY 1]\nname=a\nwidth=50\n[KEY 2]\nname=b\nwidth=51\n[KEY 3]\nname=c\n"
                     "width=52\n");
    load_keyboard_layout(g, keys);
    EXPECT_EQ(keys.keyboard_extent_w, 53);
}

TEST(layout, a_missing_file_loads_no_key) {
    key_table keys;
    EXPECT_FALSE(load_keyboard_layout("/nonexistent/keyboard.ini", keys));
    EXPECT_EQ(keys.key_count, 0);
}

} // namespace

namespace {

TEST(layout, thousands_of_sections_and_extreme_numbers_load_what_can_be_read) {
    std::string text = "[SET]\nx=-50\ny=99999999999\n";
    for (int n = 1; n <= 5000; ++n)
        text += "[KEY " + std::to_string(n) + "]\nname=k" + std::to_string(n) +
                "\ncode=" + std::to_string(n) + "\nx=-2147483648\nwidth=2147483647\n";
    key_table keys;
    EXPECT_TRUE(load_keyboard_layout(ini_file(text), keys));
    EXPECT_EQ(keys.key_count, 120) << "only sections 1 to 120 are read";
    EXPECT_EQ(keys.keys[119].name, "k120");
    EXPECT_EQ(keys.keyboard_origin_x, -50);
    EXPECT_EQ(keys.keyboard_origin_y, 32767) << "kept where no sum can overflow";
    EXPECT_EQ(keys.keys[0].x, -32768 + 1);
    EXPECT_EQ(keys.keys[0].width, 32767);
    EXPECT_EQ(keys.keyboard_extent_w, 0) << "x + width = -1 never raises the extent";
}

TEST(layout, a_file_larger_than_any_layout_is_read_only_in_part) {
    char name[] = "/tmp/testap-layout-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream f(name);
        f << "[KEY 1]\nname=A\n";
        const std::string filler(1000, 'x');
        for (std::size_t n = 0; n < 2 * max_layout_bytes / 1000; ++n)
            f << "; " << filler << "\n";
        f << "[KEY 2]\nname=B\n";
    }
    key_table keys;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load_keyboard_layout(std::string(name), keys));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(keys.key_count, 1) << "the part past the limit is not read";
    EXPECT_NE(err.find("larger than a keyboard layout"), std::string::npos) << err;
    std::remove(name);
}

} // namespace

// The shipped picture sits where its file says on a 1024 x 768 screen and larger, and moves up
// on a lower one so that the toolbar (40 px at the bottom) covers none of its keys.
TEST(layout, the_picture_fits_above_the_toolbar_on_every_screen_of_720_lines_or_more) {
    key_table shipped;
    ASSERT_TRUE(load_keyboard_layout(TESTAP_SOURCE_DIR "/res/keyboard.ini", shipped));
    for (const int height : {720, 768, 800, 900, 1080, 2160}) {
        key_table keys = shipped;
        fit_keyboard_picture(keys, 150, height - 44);
        EXPECT_LE(keys.keyboard_origin_y + keys.keyboard_extent_h, height - 44) << height;
        EXPECT_GE(keys.keyboard_origin_y - 40, 100) << "the scan-code line is cut at " << height;
        if (height >= 768) {
            EXPECT_EQ(keys.keyboard_origin_y, shipped.keyboard_origin_y) << height;
        }
    }
}
