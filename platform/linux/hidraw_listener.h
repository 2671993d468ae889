// Vendor reports and arrivals on Linux: reads the input reports of every hidraw interface
// whose (usage page, usage) the program listens to and posts them as HID packets, and posts an
// arrival for each interface of a hidraw node that appears while the program runs.
//
// Implements: arrivals and removals of hidraw nodes (the udev monitor), a reader per node that
// is closed when its node goes, the reports of the interfaces listened to only.
// Does not: stamp reports with the kernel's time (hidraw gives none: a report carries the time
// it was read); read a node the udev rule leaves closed (it is skipped).
#pragma once

#include "platform/hid_listener.h"
#include "platform/linux/device_watch.h"
#include "platform/linux/hidraw_bus.h"

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace platform {

// One open hidraw node and the listened collections on it.
struct listened_node {
    std::string node;
    bool numbered = false;
    std::uint64_t device = 0;
    std::vector<hid::interface_info> collections;
    std::vector<std::uint8_t> buffer; // as long as the longest input report of the node
};

// Reads every report the node has now and sorts each to its collection by report ID, as HID
// packets; false when the node is gone (end of file or an error other than EINTR and EAGAIN).
bool read_listened_reports(int fd, listened_node& node, std::vector<raw_packet>& out);

class hidraw_listener final : public hid_listener {
  public:
    explicit hidraw_listener(hidraw_bus& bus, const std::string& subsystem = "hidraw");
    ~hidraw_listener() override;

    void start(input_source::sink deliver) override;
    void stop() override;
    // Any thread: from now on, interfaces with this pair are read, present and future ones.
    bool listen(int usage_page, int usage) override;

  private:
    void open_listened_nodes();
    void on_hotplug(const std::string& action, const char* devnode);
    bool read_node(listened_node& r, int fd);

    hidraw_bus& bus_;
    device_watch watch_;
    input_source::sink deliver_;
    std::map<std::string, std::unique_ptr<listened_node>> readers_; // reader thread only
    std::uint64_t next_device_;
    std::mutex lock_;
    std::set<std::pair<int, int>> pairs_;
    std::jthread reader_;
};

} // namespace platform
