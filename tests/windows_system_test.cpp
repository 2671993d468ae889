// The Windows system facts, as a Windows program sees them (under Wine in CI).
#include "platform/system.h"
#include "platform/windows/win32_window.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

// The platform's answers are compared with what can be known independently: the test's own file
// name, the thread description kept by the system, the resources inside the built testap.exe and
// the window's real rectangle. The tests share no state and can run in any order, but the resource
// test needs testap.exe one folder above the test program.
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
    // Looked up at run time, so the test program still loads where the function does not exist.
    const auto read = reinterpret_cast<read_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (!read)
        GTEST_SKIP() << "no thread descriptions on this system";
    platform::name_this_thread("report rate");
    PWSTR name = nullptr;
    ASSERT_TRUE(SUCCEEDED(read(GetCurrentThread(), &name)));
    EXPECT_EQ(std::wstring(name), L"report rate");
    // The system allocated the string for the caller, who must release it with LocalFree.
    LocalFree(name);
}

TEST(windows_system, folder_of_takes_either_separator) {
    EXPECT_EQ(platform::folder_of("C:\\Program Files\\testap\\testap.exe"),
              "C:\\Program Files\\testap\\");
    // The path is cut at its last separator of either kind and a backslash is added; earlier
    // slashes stay as they were.
    EXPECT_EQ(platform::folder_of("D:/bench/testap.exe"), "D:/bench\\");
    // With no separator there is nothing to cut, and the whole name is taken as the folder.
    EXPECT_EQ(platform::folder_of("testap.exe"), "testap.exe\\");
}

// testap.exe as Explorer and the loader see it: an icon, a manifest (per-monitor DPI awareness
// from the start, no elevation) and version information naming the build.
TEST(windows_system, the_program_carries_its_icon_manifest_and_version) {
    const std::wstring exe =
        std::filesystem::u8path(platform::folder_of(platform::executable_path()) + "..\\testap.exe")
            .wstring();
    // Mapped as data only: none of the program's code runs, yet its resources can be found.
    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr) << "cannot open testap.exe";
    EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr)
        << "no icon"; // RT_GROUP_ICON
    HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(manifest, nullptr) << "no manifest";
    const char* text = static_cast<const char*>(LockResource(LoadResource(image, manifest)));
    // The resource is not null-terminated, so its size sets the length. The copy also outlives
    // FreeLibrary, which unmaps the text.
    const std::string manifest_text(text, SizeofResource(image, manifest));
    EXPECT_NE(manifest_text.find("PerMonitorV2"), std::string::npos);
    EXPECT_NE(manifest_text.find("asInvoker"), std::string::npos);
    FreeLibrary(image);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    wchar_t* value = nullptr;
    UINT length = 0;
    // On success value points into info, so the buffer must stay alive and unchanged while it is
    // read.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                               reinterpret_cast<void**>(&value), &length));
    // The length counts the terminating null: "1.2" gives 4, of which 3 are kept. The check for 0
    // keeps the subtraction from wrapping to a huge length.
    const std::wstring version(value, length > 0 ? length - 1 : 0);
    const std::string expected = TESTAP_FULL_VERSION; // ASCII
    EXPECT_EQ(version, std::wstring(expected.begin(), expected.end()));
}

// A change of resolution resizes the window to the primary screen, as it was sized at the start.
TEST(windows_system, the_window_covers_the_screen_again_after_a_display_change) {
    platform::win32_window window("display change test", {});
    ASSERT_TRUE(window.error().empty()) << window.error();
    // Moves the window off its starting rectangle first, so the final check cannot pass merely
    // because nothing happened.
    SetWindowPos(window.handle(), nullptr, 10, 20, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    const gfx::rect screen = platform::primary_screen();
    // The screen itself does not change. SendMessageW returns only after the window has handled
    // the message, so the rectangle can be read straight away.
    SendMessageW(window.handle(), WM_DISPLAYCHANGE, 32, MAKELPARAM(screen.w, screen.h));
    RECT r{};
    GetWindowRect(window.handle(), &r);
    EXPECT_EQ((gfx::rect{int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)}),
              screen);
}
