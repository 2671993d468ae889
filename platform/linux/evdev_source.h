// The live input devices: every mouse and keyboard under /dev/input, found with libudev,
// read on one reader thread, and followed as they come and go.
#pragma once

#include "platform/input_source.h"

#include <memory>
#include <mutex>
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

} // namespace platform
