// The Windows system facts, as a Windows program sees them (under Wine in CI).
#include "platform/system.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

TEST(windows_system, paths_and_host_come_from_the_system) {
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
}

// Tools see the name given; where the system has no thread descriptions, naming does nothing.
TEST(windows_system, a_named_thread_carries_its_name) {
    using read_fn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto read = reinterpret_cast<read_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (!read)
        GTEST_SKIP() << "no thread descriptions on this system";
    platform::name_this_thread("report rate");
    PWSTR name = nullptr;
    ASSERT_TRUE(SUCCEEDED(read(GetCurrentThread(), &name)));
    EXPECT_EQ(std::wstring(name), L"report rate");
    LocalFree(name);
}

TEST(windows_system, folder_of_takes_either_separator) {
    EXPECT_EQ(platform::folder_of("C:\\Program Files\\testap\\testap.exe"),
              "C:\\Program Files\\testap\\");
    EXPECT_EQ(platform::folder_of("D:/bench/testap.exe"), "D:/bench\\");
    EXPECT_EQ(platform::folder_of("testap.exe"), "testap.exe\\");
}
