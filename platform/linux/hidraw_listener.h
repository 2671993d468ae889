// Vendor reports and arrivals on Linux: reads the input reports of every hidraw interface
// whose (usage page, usage) the program listens to and posts them as HID packets, and posts an
// arrival for each interface of a hidraw node that appears while the program runs.
#pragma once

#include "platform/input_source.h"
#include "platform/linux/device_watch.h"
#include "platform/linux/hidraw_bus.h"

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace platform {

class hidraw_listener {
  public:
    explicit hidraw_listener(hidraw_bus& bus, const std::string& subsystem = "hidraw");
    ~hidraw_listener();

    void start(input_source::sink deliver);
    void stop();
    // Any thread: from now on, interfaces with this pair are read, present and future ones.
    bool listen(int usage_page, int usage);

  private:
    struct node_reader;
    void open_listened_nodes();
    void on_hotplug(const std::string& action, const char* devnode);
    bool read_node(node_reader& r, int fd);

    hidraw_bus& bus_;
    device_watch watch_;
    input_source::sink deliver_;
    std::map<std::string, std::unique_ptr<node_reader>> readers_; // reader thread only
    std::uint64_t next_device_;
    std::mutex lock_;
    std::set<std::pair<int, int>> pairs_;
    std::jthread reader_;
};

} // namespace platform
