// Raw Input as a Windows program reads it (under Wine on a virtual display in CI): reports
// become packets with the flags Raw Input gives, and input sent to the machine arrives through
// a real window's WM_INPUT messages.
#include "platform/windows/raw_input_reader.h"
#include "platform/windows/raw_input_source.h"

#include <gtest/gtest.h>
#include <mutex>
#include <set>

// The conversion functions are checked on hand-built structures, and the live path is checked with
// input injected through SendInput. In the live tests a visible window takes the foreground, and a
// sink copies each batch into a vector under a mutex and then empties the batch. One live test
// feeds a raw_input_reader from a window procedure on the test's own thread, so that thread must
// pump messages for anything to arrive. The other leaves reading to raw_input_source and pumps
// nothing once the source has started.
TEST(raw_input, reports_become_packets) {
    RAWINPUT wheel{};
    wheel.header.dwType = RIM_TYPEMOUSE;
    wheel.header.hDevice = reinterpret_cast<HANDLE>(std::uintptr_t{42});
    wheel.data.mouse.usButtonFlags = RI_MOUSE_LEFT_BUTTON_DOWN | RI_MOUSE_WHEEL;
    // The field is an unsigned 16-bit one, so -240 is stored as 65296. The conversion has to read
    // it back as signed to give two notches of 120 backwards.
    wheel.data.mouse.usButtonData = static_cast<USHORT>(-240);
    wheel.data.mouse.lLastX = 3;
    wheel.data.mouse.lLastY = -4;
    const auto m = platform::packet_of(wheel, 5'000'123);
    ASSERT_TRUE(m);
    const auto& mouse = std::get<mouse_packet>(m->data);
    EXPECT_EQ(mouse.device, 42u);
    EXPECT_EQ(mouse.button_flags, mouse_flag::left_down | mouse_flag::wheel);
    EXPECT_EQ(mouse.wheel_data, -240);
    EXPECT_EQ(mouse.dx, 3);
    EXPECT_EQ(mouse.dy, -4);
    EXPECT_EQ(m->time_us, 5'000'123u);
    // The millisecond clock is the microsecond one divided down: 5,000,123 / 1000 gives 5000, and
    // the remaining 123 are dropped.
    EXPECT_EQ(m->time_ms, 5000u);

    RAWINPUT absolute = wheel; // a tablet's position is no movement
    // The copy still carries lLastX = 3, so a dx of 0 can only come from this flag being honoured.
    absolute.data.mouse.usFlags = MOUSE_MOVE_ABSOLUTE;
    EXPECT_EQ(std::get<mouse_packet>(platform::packet_of(absolute, 0)->data).dx, 0);

    RAWINPUT key{};
    key.header.dwType = RIM_TYPEKEYBOARD;
    key.data.keyboard.MakeCode = 0x1C;
    // The main Enter key and the one on the keypad share make code 0x1C. Only E0 tells them apart,
    // so it must survive beside the break flag.
    key.data.keyboard.Flags = RI_KEY_BREAK | RI_KEY_E0;
    key.data.keyboard.VKey = VK_RETURN;
    key.data.keyboard.Message = WM_KEYUP;
    const auto key_report = platform::packet_of(key, 0);
    ASSERT_TRUE(key_report);
    const auto& k = std::get<key_packet>(key_report->data);
    EXPECT_EQ(k.make_code, 0x1C);
    EXPECT_EQ(k.flags, key_flag::brk | key_flag::e0);
    EXPECT_EQ(k.message, key_message::keyup);

    RAWINPUT other{};
    other.header.dwType = RIM_TYPEHID;
    EXPECT_FALSE(platform::packet_of(other, 0));
}

namespace {

// Not owned: it points at a reader local to a test, so it must be null again before that reader
// goes out of scope.
platform::raw_input_reader* reader_of_window = nullptr;

LRESULT CALLBACK test_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    // Creating the window already sends messages here, before a reader is set, hence the null
    // check.
    if (message == WM_INPUT && reader_of_window)
        reader_of_window->on_wm_input(reinterpret_cast<HRAWINPUT>(l));
    // WM_INPUT is passed on as well, because the system does its clean-up for the report in
    // DefWindowProcW.
    return DefWindowProcW(window, message, w, l);
}

// Dispatches the thread's messages for `ms`, as a window's thread does.
void pump_messages_for(DWORD ms) {
    // Each round empties the queue before sleeping 5 ms, so a burst of reports is handled together
    // and not one per round.
    for (const DWORD end = GetTickCount() + ms; GetTickCount() < end; Sleep(5)) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
}

// Without MOUSEEVENTF_ABSOLUTE, dx is a distance from the current position, not a coordinate.
void send_move(LONG dx) {
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = dx;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &move, sizeof move);
}

} // namespace

TEST(raw_input, input_sent_to_the_machine_arrives_through_the_window) {
    std::mutex lock;
    std::vector<raw_packet> got;
    platform::raw_input_reader reader([&](std::vector<raw_packet>& packets) {
        std::lock_guard lk(lock);
        got.insert(got.end(), packets.begin(), packets.end());
        packets.clear();
    });
    WNDCLASSW type{};
    type.lpfnWndProc = test_window_proc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"testap raw input test";
    RegisterClassW(&type);
    HWND window = CreateWindowExW(0, type.lpszClassName, L"raw input test", WS_POPUP | WS_VISIBLE,
                                  0, 0, 400, 300, nullptr, nullptr, type.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window);
    // Set before registration, so that the first WM_INPUT already finds its reader.
    reader_of_window = &reader;
    std::string error;
    ASSERT_TRUE(reader.register_for(window, error)) << error;
    // The keyboard is taken with the system's hot keys, so that the Windows key reaches the test.
    RAWINPUTDEVICE registered[8]{};
    // Goes in as the capacity of the array. The call returns the number of entries written, or
    // UINT(-1) when it fails, for example because 8 are too few.
    UINT count = 8;
    const UINT listed = GetRegisteredRawInputDevices(registered, &count, sizeof registered[0]);
    ASSERT_NE(listed, UINT(-1));
    // Stays false when no keyboard is registered at all, so that case fails the check too.
    bool keyboard_without_hotkeys = false;
    for (UINT i = 0; i < listed; ++i)
        if (registered[i].usUsagePage == 1 && registered[i].usUsage == 6)
            keyboard_without_hotkeys = (registered[i].dwFlags & RIDEV_NOHOTKEYS) != 0;
    EXPECT_TRUE(keyboard_without_hotkeys);

    // Lets the window come up and take the foreground first; input sent earlier could go to
    // another window.
    pump_messages_for(300);
    for (int i = 0; i < 10; ++i)
        send_move(4);
    INPUT keys[2]{};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wScan = keys[1].ki.wScan = 0x1E; // A
    // With this flag the key is identified by wScan and the virtual key is ignored. The two events
    // differ only in KEYEVENTF_KEYUP.
    keys[0].ki.dwFlags = KEYEVENTF_SCANCODE;
    keys[1].ki.dwFlags = KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof keys[0]);
    pump_messages_for(1000);
    // Cleared before the window is destroyed, since destroying it calls the window procedure
    // again.
    reader_of_window = nullptr;
    DestroyWindow(window);

    std::lock_guard lk(lock);
    int moved = 0;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> key_events;
    std::uint64_t last_us = 0;
    for (const raw_packet& p : got) {
        EXPECT_GE(p.time_us, last_us) << "time stamps go forward";
        last_us = p.time_us;
        if (const auto* m = std::get_if<mouse_packet>(&p.data))
            moved += m->dx;
        else if (const auto* k = std::get_if<key_packet>(&p.data))
            key_events.emplace_back(k->make_code, k->message);
    }
    // The ten moves ask for 40 counts in all, but any positive sum passes, so merged or scaled
    // moves do no harm.
    EXPECT_GT(moved, 0);
    // The comparison is exact: a repeated key-down, a missing key-up or a swapped order fails.
    EXPECT_EQ(key_events, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{
                              {0x1E, key_message::keydown}, {0x1E, key_message::keyup}}));
    EXPECT_GE(reader.batches(), 1u);
}

TEST(raw_input, reports_of_one_device_sharing_a_batch_lose_their_stamp) {
    const auto mouse = [](std::uint64_t device) {
        mouse_packet m;
        m.device = device;
        return raw_packet{7, m, 7'500};
    };
    key_packet key;
    key.device = 3;
    std::vector<raw_packet> batch{mouse(1), mouse(2), mouse(1), raw_packet{7, key, 7'500},
                                  mouse(1)};
    platform::unstamp_shared(batch);
    std::vector<std::uint64_t> stamps;
    for (const raw_packet& p : batch) {
        stamps.push_back(p.time_us);
        EXPECT_EQ(p.time_ms, 7u) << "the millisecond clock of the rate stays";
    }
    // Device 1 has three reports in the batch, at positions 0, 2 and 4, and all of them drop to 0,
    // the first included. Mouse 2 and keyboard 3 appear once each and keep 7,500.
    EXPECT_EQ(stamps, (std::vector<std::uint64_t>{0, 7'500, 0, 7'500, 0}));

    std::vector<raw_packet> alone{mouse(1)};
    platform::unstamp_shared(alone);
    EXPECT_EQ(alone[0].time_us, 7'500u) << "a report alone in its batch keeps its stamp";
}

// The program's source reads on its own thread: the test's thread, which owns the foreground
// window as the program's UI thread does, pumps no messages while the input comes.
TEST(raw_input, the_source_reads_on_a_thread_of_its_own_until_stopped) {
    WNDCLASSW type{};
    // The default procedure hands nothing to a reader, so whatever reaches the sink was not read
    // through this window.
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"testap busy window";
    RegisterClassW(&type);
    HWND busy = CreateWindowExW(0, type.lpszClassName, L"busy", WS_POPUP | WS_VISIBLE, 0, 0, 400,
                                300, nullptr, nullptr, type.hInstance, nullptr);
    ASSERT_NE(busy, nullptr);
    SetForegroundWindow(busy);
    pump_messages_for(300); // the window comes up; from here on the thread is busy elsewhere
    std::mutex lock;
    std::vector<raw_packet> got;
    std::set<DWORD> threads;
    platform::raw_input_source source;
    source.start([&](std::vector<raw_packet>& packets) {
        std::lock_guard lk(lock);
        threads.insert(GetCurrentThreadId());
        got.insert(got.end(), packets.begin(), packets.end());
        packets.clear();
    });
    // Other problems are tolerated; only a first entry that mentions Raw Input fails. The message
    // calls front() only on failure, when the list cannot be empty.
    EXPECT_TRUE(source.problems().empty() ||
                source.problems().front().find("Raw Input") == std::string::npos)
        << source.problems().front();
    int moved = 0;
    // Waits for at most 40 rounds of 50 ms, about two seconds, and ends at the first movement.
    // Each round sums the whole vector again, which counts nothing twice because the earlier sums
    // were 0.
    for (int round = 0; round < 40 && moved == 0; ++round) {
        send_move(4);
        Sleep(50);
        // Taken after the sleep and released at the end of the round, so the source's thread can
        // deliver while this one sleeps.
        std::lock_guard lk(lock);
        for (const raw_packet& p : got)
            if (const auto* m = std::get_if<mouse_packet>(&p.data))
                moved += m->dx;
    }
    source.stop();
    std::size_t after_stop = 0;
    {
        // Held only for this block. A delivery after the stop could then still take the lock and
        // be seen in the final count.
        std::lock_guard lk(lock);
        after_stop = got.size();
        EXPECT_GT(moved, 0);
        EXPECT_EQ(threads.size(), 1u);
        EXPECT_EQ(threads.count(GetCurrentThreadId()), 0u);
    }
    send_move(4);
    Sleep(100);
    DestroyWindow(busy);
    std::lock_guard lk(lock);
    EXPECT_EQ(got.size(), after_stop) << "nothing is delivered once stopped";
}

TEST(raw_input, a_machine_without_mouse_and_keyboard_is_named_as_the_problem) {
    const auto device = [](DWORD type) { return RAWINPUTDEVICELIST{nullptr, type}; };
    const RAWINPUTDEVICELIST hid_only[] = {device(RIM_TYPEHID)};
    const RAWINPUTDEVICELIST mouse[] = {device(RIM_TYPEHID), device(RIM_TYPEMOUSE)};
    const RAWINPUTDEVICELIST keyboard[] = {device(RIM_TYPEKEYBOARD)};
    // Either a mouse or a keyboard is enough. An empty list and a list with only other HID devices
    // both count as a problem.
    EXPECT_TRUE(platform::missing_devices_problem({}));
    EXPECT_TRUE(platform::missing_devices_problem(hid_only));
    EXPECT_FALSE(platform::missing_devices_problem(mouse));
    EXPECT_FALSE(platform::missing_devices_problem(keyboard));
}
