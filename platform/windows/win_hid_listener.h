// Vendor reports on Windows: reads the input reports of every HID interface whose (usage page,
// usage) the program listens to, each with an overlapped read always pending, on one thread
// that waits for all of them at once, and posts them as HID packets. Every top-level collection
// is an interface of its own on Windows, so a report needs no sorting by its ID.
//
// Implements: the reports of the interfaces listened to, an overlapped read per interface.
// Does not: follow arrivals itself (hid_arrivals posts them, and the set of interfaces is
// opened again); stamp a report with the device's time (Windows gives none: it carries the time
// it was read).
#pragma once

#include "hid/hid_bus.h"
#include "platform/hid_listener.h"
#include "platform/windows/unique_handle.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace platform {

class win_hid_listener final : public hid_listener {
  public:
    explicit win_hid_listener(hid::bus& bus);
    ~win_hid_listener() override;
    win_hid_listener(const win_hid_listener&) = delete;
    win_hid_listener& operator=(const win_hid_listener&) = delete;

    void start(input_source::sink deliver) override;
    void stop() override;
    // Any thread: from now on, interfaces with this pair are read, present and future ones.
    bool listen(int usage_page, int usage) override;
    // Any thread: the interfaces changed (an arrival); the listened ones are looked for again.
    void refresh();
    // How many interfaces are being read now, for tests.
    std::size_t reading() const { return reading_.load(); }

    struct reader; // one open interface and its pending read

  private:
    void run(std::stop_token stop);
    void open_listened_interfaces();
    // Posts the finished read and starts the next; false when the interface is gone.
    bool take_report(reader& r);

    hid::bus& bus_;
    input_source::sink deliver_;
    unique_handle wake_;
    std::map<std::string, std::unique_ptr<reader>> readers_; // reader thread only
    std::uint64_t next_device_;
    std::atomic<std::size_t> reading_{0};
    std::mutex lock_;
    std::set<std::pair<int, int>> pairs_;
    std::jthread thread_;
};

} // namespace platform
