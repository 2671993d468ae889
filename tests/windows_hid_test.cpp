// HID through SetupAPI and HID.DLL, as a Windows program meets it (under Wine in CI, which
// has no HID devices to list): what it lists is well-formed, what cannot be opened says why,
// the main window's device notifications become arrival packets, and the vendor report listener
// reads an interface with overlapped I/O (a named pipe stands in for the device).
#include "platform/windows/hid_arrivals.h"
#include "platform/windows/win_hid_bus.h"
#include "platform/windows/win_hid_listener.h"
#include "poll_until.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

TEST(windows_hid, listed_interfaces_are_hid_paths_with_their_lengths) {
    platform::win_hid_bus bus;
    const hid::enumeration listed = bus.enumerate();
    EXPECT_TRUE(listed.ok()) << listed.error;
    for (const hid::interface_info& i : listed.interfaces) {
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

namespace {

// A device notification as the system lays it out: the header, then the name in place.
struct interface_notice {
    std::vector<std::uint8_t> bytes;

    // `cut` bytes less than the name needs, as a size: the name is there, unterminated.
    interface_notice(const std::wstring& name, DWORD type = DBT_DEVTYP_DEVICEINTERFACE,
                     std::size_t cut = 0) {
        const std::size_t whole = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                                  (name.size() + 1) * sizeof(wchar_t);
        bytes.assign(whole, 0);
        auto* item = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
        item->dbcc_size = DWORD(whole - cut);
        item->dbcc_devicetype = type;
        std::copy(name.begin(), name.end(), item->dbcc_name);
    }
    const DEV_BROADCAST_HDR* header() const {
        return reinterpret_cast<const DEV_BROADCAST_HDR*>(bytes.data());
    }
};

const std::wstring mouse_path = L"\\\\?\\HID#VID_1D57&PID_FA60&MI_01&Col02#8&1&0&0001#{4d1e55b2}";

} // namespace

TEST(windows_hid, device_notifications_become_arrivals_and_departures) {
    const interface_notice notice(mouse_path);
    const auto arrived = platform::arrival_packet_of(DBT_DEVICEARRIVAL, notice.header(), 7);
    ASSERT_TRUE(arrived);
    const auto& a = std::get<device_arrival>(arrived->data);
    EXPECT_EQ(a.path, "\\\\?\\HID#VID_1D57&PID_FA60&MI_01&Col02#8&1&0&0001#{4d1e55b2}");
    EXPECT_FALSE(a.gone);
    EXPECT_EQ(arrived->time_ms, 7u);
    const auto left = platform::arrival_packet_of(DBT_DEVICEREMOVECOMPLETE, notice.header(), 8);
    ASSERT_TRUE(left);
    EXPECT_TRUE(std::get<device_arrival>(left->data).gone);

    // Other events, other kinds of device, and a name cut off by its size.
    EXPECT_FALSE(platform::arrival_packet_of(DBT_DEVNODES_CHANGED, notice.header(), 0));
    EXPECT_FALSE(platform::arrival_packet_of(DBT_DEVICEARRIVAL, nullptr, 0));
    const interface_notice volume(mouse_path, DBT_DEVTYP_VOLUME);
    EXPECT_FALSE(platform::arrival_packet_of(DBT_DEVICEARRIVAL, volume.header(), 0));
    const interface_notice unterminated(mouse_path, DBT_DEVTYP_DEVICEINTERFACE,
                                        4 * sizeof(wchar_t));
    const auto cut = platform::arrival_packet_of(DBT_DEVICEARRIVAL, unterminated.header(), 0);
    ASSERT_TRUE(cut);
    EXPECT_EQ(std::get<device_arrival>(cut->data).path.size(), mouse_path.size() - 3);
}

// Through the real window: a notification sent to it reaches the sink, once.
TEST(windows_hid, the_window_posts_what_its_notifications_say) {
    platform::win32_window window("testap arrivals test", {});
    ASSERT_TRUE(window.ok()) << window.error();
    std::vector<raw_packet> posted;
    platform::hid_arrivals arrivals(window, [&](std::vector<raw_packet>& packets) {
        posted.insert(posted.end(), packets.begin(), packets.end());
        packets.clear();
    });
    EXPECT_EQ(arrivals.problem(), "");
    const interface_notice notice(mouse_path);
    SendMessageW(window.handle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                 reinterpret_cast<LPARAM>(notice.header()));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FALSE(std::get<device_arrival>(posted[0].data).gone);
}

namespace {

// A bus that lists one listened interface (a named pipe) and one that is not listened to.
class pipe_bus final : public hid::bus {
  public:
    explicit pipe_bus(std::string path) : path_(std::move(path)) {}
    hid::enumeration enumerate() override {
        hid::interface_info vendor;
        vendor.path = path_;
        vendor.usage_page = 0xFF00;
        vendor.usage = 1;
        vendor.input_length = 8;
        hid::interface_info mouse = vendor;
        mouse.path = path_ + "-not-listened";
        mouse.usage_page = 1;
        mouse.usage = 2;
        return {{vendor, mouse}, {}};
    }
    hid::opened open(const std::string&, hid::access) override { return {}; }

  private:
    std::string path_;
};

} // namespace

TEST(windows_hid, the_listener_posts_each_report_of_a_listened_interface_until_it_goes) {
    const std::string path = "\\\\.\\pipe\\testap-listener-test";
    HANDLE device = CreateNamedPipeW(L"\\\\.\\pipe\\testap-listener-test", PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    pipe_bus bus(path);
    std::mutex lock;
    std::vector<hid_packet> got;
    platform::win_hid_listener listener(bus);
    listener.start([&](std::vector<raw_packet>& packets) {
        std::lock_guard lk(lock);
        for (raw_packet& p : packets)
            got.push_back(std::get<hid_packet>(p.data));
        packets.clear();
    });
    EXPECT_EQ(listener.reading(), 0u) << "nothing is read before it is listened to";
    listener.listen(0xFF00, 1);
    ASSERT_TRUE(poll_until([&] { return listener.reading() == 1; }));
    ConnectNamedPipe(device, nullptr); // the listener has connected: this returns at once

    // One report at a time: a pipe read in byte mode would join two waiting reports.
    const std::vector<std::vector<std::uint8_t>> reports = {{0x05, 1, 2, 3}, {0x06, 9}};
    for (std::size_t i = 0; i < reports.size(); ++i) {
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(device, reports[i].data(), DWORD(reports[i].size()), &written, nullptr));
        ASSERT_TRUE(poll_until([&] {
            std::lock_guard lk(lock);
            return got.size() == i + 1;
        }));
    }
    {
        std::lock_guard lk(lock);
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(got[i].report, reports[i]);
            EXPECT_EQ(got[i].device_name, path);
            EXPECT_GE(got[i].device, 1u << 20) << "apart from the Raw Input devices";
        }
    }
    // The device goes: its read fails and the interface is no longer read.
    DisconnectNamedPipe(device);
    CloseHandle(device);
    EXPECT_TRUE(poll_until([&] { return listener.reading() == 0; }));
    listener.stop();
}

// A device that goes while its reports are being handed on: the next read fails the moment it
// is asked for (no read is in flight, its event is never set). The interface is let go, and
// stopping the listener returns at once.
TEST(windows_hid, an_interface_whose_next_read_fails_at_once_is_let_go) {
    const std::string path = "\\\\.\\pipe\\testap-listener-broken";
    HANDLE device = CreateNamedPipeW(L"\\\\.\\pipe\\testap-listener-broken", PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    pipe_bus bus(path);
    std::mutex lock;
    std::condition_variable changed;
    int reports = 0;
    bool device_gone = false;
    platform::win_hid_listener listener(bus);
    listener.start([&](std::vector<raw_packet>& packets) {
        std::unique_lock lk(lock);
        reports += static_cast<int>(packets.size());
        packets.clear();
        changed.notify_all();
        // The device goes while the listener is busy with its report.
        changed.wait_for(lk, std::chrono::seconds(5), [&] { return device_gone; });
    });
    listener.listen(0xFF00, 1);
    ASSERT_TRUE(poll_until([&] { return listener.reading() == 1; }));
    ConnectNamedPipe(device, nullptr);
    const std::uint8_t report[] = {0x05, 1, 2, 3};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(device, report, sizeof report, &written, nullptr));
    {
        std::unique_lock lk(lock);
        ASSERT_TRUE(changed.wait_for(lk, std::chrono::seconds(5), [&] { return reports == 1; }));
        CloseHandle(device);
        device_gone = true;
        changed.notify_all();
    }
    EXPECT_TRUE(poll_until([&] { return listener.reading() == 0; }))
        << "the interface whose read failed at once is still held";
    const auto asked = std::chrono::steady_clock::now();
    listener.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
}
