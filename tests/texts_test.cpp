// The catalogue of the texts people read: lookups against the catalogue built into the program,
// the language identifiers that choose it, and catalogues damaged in every way a file can be,
// which give English rather than a crash or text from outside their bytes.
#include "common/texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

std::span<const std::uint8_t> chinese_catalogue();

TEST(texts, the_languages_and_their_words) {
    const struct {
        int language;
        const char* pass;
        const char* tag;
    } cases[] = {
        {1033, "PASS", "en"},    {1028, "通過", "zh-TW"}, {3076, "通過", "zh-TW"},
        {2052, "通過", "zh-TW"}, {1031, "PASS", "en"},    {0, "PASS", "en"},
    };
    for (const auto& c : cases) {
        const texts& t = texts::of_language(c.language);
        EXPECT_STREQ(t("PASS"), c.pass) << c.language;
        EXPECT_EQ(t.language_tag(), c.tag) << c.language;
    }
    const texts& zh = texts::of_language(1028);
    EXPECT_STREQ(zh("missing: %s"), "未完成：%s");
    const char* unknown = "a text nobody translated";
    EXPECT_EQ(zh(unknown), unknown) << "an unknown text is given back as it is";
    EXPECT_EQ(zh.in_context("nowhere", "PASS"), std::string_view("PASS"));
    EXPECT_EQ(texts::english()("PASS"), std::string_view("PASS"));
}

TEST(texts, the_window_language_is_chosen_once_and_can_be_chosen_again) {
    choose_language(1028);
    EXPECT_STREQ(tr("Quit"), "結束");
    choose_language(1033);
    EXPECT_STREQ(tr("Quit"), "Quit");
}

TEST(texts, a_formatted_text_is_never_cut_short) {
    const std::string long_name(5000, 'k');
    const std::string text = format_text("missing: %s", long_name.c_str());
    EXPECT_EQ(text.size(), 9 + long_name.size());
    EXPECT_EQ(format_text("%d of %d", 3, 5), "3 of 5");
}

// Cut short, or with bytes changed at random: every lookup gives the text itself or a string
// that lies wholly inside the catalogue's bytes.
TEST(texts, a_damaged_catalogue_gives_english_or_its_own_strings) {
    const std::span<const std::uint8_t> real = chinese_catalogue();
    ASSERT_GT(real.size(), 1000u);
    const char* const keys[] = {"PASS", "Quit", "missing: %s", "", "zzz"};
    std::mt19937 random(11);
    for (int round = 0; round < 600; ++round) {
        std::vector<std::uint8_t> bytes(real.begin(), real.end());
        if (round % 2 == 0)
            bytes.resize(random() % bytes.size());
        else
            for (int k = 0; k < 8; ++k)
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        const texts t{std::span<const std::uint8_t>(bytes)};
        for (const char* key : keys) {
            const char* got = t(key);
            const auto* at = reinterpret_cast<const std::uint8_t*>(got);
            const bool inside = at >= bytes.data() && at < bytes.data() + bytes.size();
            ASSERT_TRUE(got == key || inside) << "round " << round << " key " << key;
            if (inside) {
                const std::size_t left = static_cast<std::size_t>(bytes.data() + bytes.size() - at);
                EXPECT_NE(std::memchr(at, 0, left), nullptr) << "ends inside the bytes";
            }
        }
    }
}
