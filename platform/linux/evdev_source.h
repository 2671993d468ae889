// The live input devices: every mouse and keyboard under /dev/input, found with libudev,
// read on one reader thread, and followed as they come and go.
//
// Implements: arrivals and removals (udev monitor), the kernel's own time of every event, the
// resynchronisation after the kernel dropped events, and a named reason for each node it could
// not open (no permission: the udev rule to install).
// Does not: grab a device (the desktop still sees it: the window ignores the display server's
// input instead); read devices that are not mice or keyboards (see input_caps).
#pragma once

#include "platform/input_source.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class evdev_source final : public input_source {
  public:
    evdev_source();
    ~evdev_source() override;

    bool start(sink deliver) override;
    void stop() override;
    std::vector<std::string> problems() const override;

  private:
    struct impl;
    std::unique_ptr<impl> impl_;
    std::jthread reader_;
};

// Reads one evdev node for `seconds` (for `testap --analyze /dev/input/eventN`), handing the
// packets over as they come and the time read so far to `progress` about once a second; false
// with `error` set when the node cannot be opened or is no evdev node.
bool read_input_node(const std::string& node, double seconds, const input_source::sink& deliver,
                     const std::function<void(double seconds_read)>& progress, std::string& error);

} // namespace platform
