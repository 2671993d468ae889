// The Windows system facts, as a Windows program sees them (under Wine in CI).
#include "platform/system.h"

#include <filesystem>
#include <gtest/gtest.h>

TEST(windows_system, paths_language_and_host_come_from_the_system) {
    const std::string exe = platform::executable_path();
    EXPECT_TRUE(exe.ends_with("windows_system_test.exe")) << exe;
    const std::string folder = platform::folder_of(exe);
    EXPECT_TRUE(folder.ends_with("\\")) << folder;
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::u8path(folder + "windows_system_test.exe")))
        << folder;
    const std::string data = platform::user_data_folder();
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(data))) << data;
    EXPECT_FALSE(platform::host_name().empty());
    const int language = platform::system_language_id();
    EXPECT_TRUE(language == 1033 || language == 1028 || language == 3076 || language == 2052)
        << language;
    platform::name_this_thread("a name longer than fifteen characters");
}

TEST(windows_system, folder_of_takes_either_separator) {
    EXPECT_EQ(platform::folder_of("C:\\Program Files\\testap\\testap.exe"),
              "C:\\Program Files\\testap\\");
    EXPECT_EQ(platform::folder_of("D:/bench/testap.exe"), "D:/bench\\");
    EXPECT_EQ(platform::folder_of("testap.exe"), "testap.exe\\");
}
