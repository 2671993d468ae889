// Replays an evemu recording ("E: sec.usec type code value" lines, type and code in hex) in
// real time through the same framing as the live devices.
#pragma once

#include "platform/input_source.h"
#include "platform/linux/evdev_frame.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

struct recorded_event {
    std::int64_t time_us = 0; // since the first event of the recording
    std::uint16_t type = 0, code = 0;
    std::int32_t value = 0;
};

struct recording {
    std::vector<recorded_event> events;
    int skipped_lines = 0; // lines that looked like events but could not be read
};

// Reads the events of a recording; other lines (comments, descriptions) are ignored.
recording parse_evemu(std::string_view text);

class replay_source final : public input_source {
  public:
    // Null with `error` set when the file cannot be read or holds no event.
    static std::unique_ptr<replay_source> open(const std::string& path, std::string& error);
    ~replay_source() override;

    bool start(sink deliver) override;
    void stop() override;
    std::vector<std::string> problems() const override { return {}; }

  private:
    explicit replay_source(recording rec) : recording_(std::move(rec)) {}
    recording recording_;
    std::jthread reader_;
};

} // namespace platform
