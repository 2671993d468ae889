// Vendor reports and arrivals on Linux: reads the input reports of every hidraw interface
// whose (usage page, usage) the program listens to and posts them as HID packets, and posts an
// arrival for each interface of a hidraw node that appears while the program runs.
#pragma once

#include "platform/input_source.h"
#include "platform/linux/hidraw_bus.h"

#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace platform {

class hidraw_listener {
  public:
    explicit hidraw_listener(hidraw_bus& bus);
    ~hidraw_listener();

    void start(input_source::sink deliver);
    void stop();
    // Any thread: from now on, interfaces with this pair are read, present and future ones.
    bool listen(int usage_page, int usage);

  private:
    struct watched;
    void run(std::stop_token stop, input_source::sink deliver);

    hidraw_bus& bus_;
    std::mutex lock_;
    std::set<std::pair<int, int>> pairs_;
    int wake_fd_;
    std::jthread reader_;
};

} // namespace platform
