// Report descriptors: the rules on small descriptors made here, and every real descriptor of
// the collection in tests/data/devices.
#include "hid/report_descriptor.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using bytes = std::vector<std::uint8_t>;

hid::descriptor_caps parse(const bytes& d) {
    return hid::parse_report_descriptor(d);
}

std::string summary(const hid::descriptor_caps& caps) {
    if (!caps.ok)
        return "refused: " + caps.error;
    std::string s;
    char buf[96];
    for (const auto& c : caps.collections) {
        std::snprintf(buf, sizeof buf, "%04X:%04X in %d out %d feature %d; ", c.usage_page, c.usage,
                      c.input_length, c.output_length, c.feature_length);
        s += buf;
    }
    return s;
}

TEST(report_descriptor, an_unnumbered_mouse_has_one_collection_with_its_report_length) {
    // 3 buttons, 5 bits of padding, X and Y of 8 bits.
    const bytes mouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09,
                         0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03,
                         0x81, 0x02, 0x75, 0x05, 0x95, 0x01, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30,
                         0x09, 0x31, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};
    EXPECT_EQ(summary(parse(mouse)), "0001:0002 in 4 out 0 feature 0; ");
    EXPECT_FALSE(parse(mouse).numbered);
}

TEST(report_descriptor, numbered_reports_split_over_collections_take_the_largest_per_kind) {
    const bytes d = {
        // Collection 1: vendor page FF00 usage 1, input ID 1 of 8 bytes, feature ID 2 of 8.
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02,
        0x85, 0x02, 0x95, 0x08, 0xB1, 0x02, 0xC0,
        // Collection 2: keyboard, input ID 3 of 2 bytes and ID 4 of 6 bytes, output ID 3 of 1.
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x03, 0x95, 0x02, 0x81, 0x02, 0x95, 0x01, 0x91,
        0x02, 0x85, 0x04, 0x95, 0x06, 0x81, 0x02, 0xC0};
    const auto caps = parse(d);
    EXPECT_EQ(summary(caps), "FF00:0001 in 9 out 0 feature 9; 0001:0006 in 7 out 2 feature 0; ");
    EXPECT_TRUE(caps.numbered);
    EXPECT_EQ(caps.collections[1].input_ids, (std::vector<std::uint8_t>{3, 4}));
}

TEST(report_descriptor, push_pop_padding_nesting_and_4_byte_usages) {
    const bytes d = {0x0B, 0x01, 0x00, 0x12, 0xFF, // usage FF12:0001 in one 4-byte item
                     0xA1, 0x01, 0x75, 0x08, 0x95, 0x02,
                     0xA4,                   // Push: size 8, count 2
                     0x75, 0x01, 0x95, 0x03, // size 1 count 3
                     0xA1, 0x02, 0x81, 0x03, // nested: 3 bits of constant padding
                     0xC0, 0xB4,             // Pop: back to 8 x 2
                     0x91, 0x02,             // output of 16 bits
                     0xC0};
    EXPECT_EQ(summary(parse(d)), "FF12:0001 in 2 out 3 feature 0; ");
}

TEST(report_descriptor, broken_descriptors_are_refused_with_a_reason) {
    const std::pair<bytes, const char*> cases[] = {
        {{0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x81, 0x02}, "collection not closed"},
        {{0xC0}, "End Collection without Collection"},
        {{0xB4}, "Pop without Push"},
        {{0x05}, "cut short"},
        {{0xA1, 0x01, 0x85, 0x00, 0xC0}, "report ID 0"},
        {{0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0xC0},
         "larger than 65535"},
    };
    for (const auto& [d, reason] : cases) {
        const auto caps = parse(d);
        EXPECT_FALSE(caps.ok);
        EXPECT_NE(caps.error.find(reason), std::string::npos) << caps.error;
        EXPECT_TRUE(caps.collections.empty()) << "a refusal reports no collection";
    }
}

// What the kernel accepts is accepted: reserved items are skipped, report items outside every
// collection belong to none, a descriptor may have no collection at all.
TEST(report_descriptor, what_the_kernel_accepts_is_accepted) {
    const std::pair<bytes, const char*> cases[] = {
        {{0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x0C, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0},
         "0001:0002 in 2 out 0 feature 0; "},
        {{0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x95, 0x01, 0x81,
          0x02, 0xC0},
         "0001:0006 in 2 out 0 feature 0; "},
        {{}, ""},
        {{0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, ""},
        // A Usage Page after its Usage: the page applies at the main item.
        {{0x09, 0x02, 0x05, 0x01, 0xA1, 0x01, 0xC0}, "0001:0002 in 0 out 0 feature 0; "},
        {{0x09, 0x01, 0x06, 0x12, 0xFF, 0xA1, 0x01, 0xC0}, "FF12:0001 in 0 out 0 feature 0; "},
    };
    for (const auto& [d, expected] : cases)
        EXPECT_EQ(summary(parse(d)), expected);
}

std::vector<std::filesystem::path> real_descriptors() {
    const std::filesystem::path dir = std::string(TESTAP_DEVICE_DATA) + "/hid-descriptors";
    std::vector<std::filesystem::path> out;
    if (std::filesystem::exists(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".rdesc")
                out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

bytes read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), {});
}

TEST(real_descriptors, every_one_parses_or_is_refused_with_a_reason) {
    const auto files = real_descriptors();
    ASSERT_EQ(files.size(), 222u) << "the real descriptors are missing";
    int parsed = 0;
    for (const auto& f : files) {
        const auto caps = hid::parse_report_descriptor(read_file(f));
        if (caps.ok) {
            ++parsed;
            EXPECT_FALSE(caps.collections.empty()) << f.filename();
        } else {
            EXPECT_FALSE(caps.error.empty()) << f.filename();
            std::printf("refused %s: %s\n", f.filename().string().c_str(), caps.error.c_str());
        }
    }
    EXPECT_GT(parsed, 200);
}

TEST(real_descriptors, hand_checked_devices) {
    const std::pair<const char*, const char*> expected[] = {
        // Logitech M90: buttons, padding, X, Y, wheel.
        {"libinput-issue482-0003-046D-C05A-0.rdesc", "0001:0002 in 5 out 0 feature 0; "},
        // Logitech receiver: keyboard, mouse and three vendor collections whose short and long
        // messages are the well-known 7 and 20 bytes.
        {"libinput-issue366-0003-046D-4082-0.rdesc",
         "0001:0006 in 8 out 2 feature 0; 0001:0002 in 8 out 0 feature 0; "
         "FF00:0001 in 7 out 7 feature 0; FF00:0002 in 20 out 20 feature 0; "
         "FF00:0004 in 32 out 32 feature 0; "},
    };
    for (const auto& [name, caps] : expected) {
        const auto path = std::string(TESTAP_DEVICE_DATA) + "/hid-descriptors/" + name;
        EXPECT_EQ(summary(hid::parse_report_descriptor(read_file(path))), caps) << name;
    }
}

} // namespace
