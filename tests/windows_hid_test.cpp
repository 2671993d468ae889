// HID through SetupAPI and HID.DLL, as a Windows program meets it (under Wine in CI, which
// has no HID devices to list): what it lists is well-formed, and what cannot be opened says why.
#include "platform/windows/win_hid_bus.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

TEST(windows_hid, listed_interfaces_are_hid_paths_with_their_lengths) {
    platform::win_hid_bus bus;
    for (const hid::interface_info& i : bus.enumerate()) {
        EXPECT_NE(i.path.find("hid#"), std::string::npos) << i.path;
        EXPECT_GE(i.input_length, 0) << i.path;
        EXPECT_GT(i.usage_page, 0) << i.path;
    }
}

TEST(windows_hid, what_cannot_be_opened_says_why) {
    platform::win_hid_bus bus;
    const std::string gone =
        "\\\\?\\hid#vid_1d57&pid_fa60&mi_01#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-"
        "001111000030}";
    const hid::opened missing = bus.open(gone, hid::access::read_write);
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.kind, hid::outcome::completed);
    EXPECT_NE(missing.error.find(gone), std::string::npos) << missing.error;
    // A file that is no HID interface: it opens, and is refused.
    const std::filesystem::path not_hid =
        std::filesystem::temp_directory_path() / "testap-not-a-hid-interface.txt";
    std::ofstream(not_hid) << "not a device";
    const std::u8string name = not_hid.u8string();
    const hid::opened file =
        bus.open(std::string(name.begin(), name.end()), hid::access::read_write);
    EXPECT_FALSE(file);
    EXPECT_EQ(file.kind, hid::outcome::failed);
    EXPECT_NE(file.error.find("not a HID interface"), std::string::npos) << file.error;
    std::filesystem::remove(not_hid);
}
