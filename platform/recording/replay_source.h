// Replays an evemu recording ("E: sec.usec type code value" lines, type and code in hex)
// through the same framing as the live devices: in real time, faster, or as fast as it can.
#pragma once

#include "platform/input_source.h"

#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

struct recorded_event {
    std::int64_t time_us = 0; // since the first event of the recording
    std::uint16_t type = 0, code = 0;
    std::int32_t value = 0;
    // False where the recording's time stepped back: the event keeps its order, but its time
    // says nothing of the device and it is passed on without a stamp.
    bool stamped = true;
    // The device time stamp of the event on the clock `base_us` starts: 0 ("none") when the
    // recording's time is broken there.
    std::uint64_t stamp(std::uint64_t base_us) const {
        return stamped ? base_us + static_cast<std::uint64_t>(time_us) : 0;
    }
};

// Reads the events of a recording one line at a time, so that a file of any size costs one
// line of memory. Other lines (comments, descriptions) are passed over; a line that starts
// like an event but cannot be read is damaged and counted.
class evemu_reader {
  public:
    // Longer lines are damaged: no real event line comes near.
    static constexpr std::size_t max_line = 1024;

    explicit evemu_reader(std::istream& in) : in_(in) {}
    // The next event; false at the end of the recording.
    bool next(recorded_event& ev);
    int damaged_lines() const { return damaged_; }
    // Events whose time went back, and the line of the first: a damaged recording, never a
    // fault of the device.
    int steps_back() const { return steps_back_; }
    int first_step_back_line() const { return first_step_back_line_; }
    // What is wrong with the recording, for standard error; empty when nothing is.
    std::string warnings(const std::string& path) const;
    // What the recording's description says of the device (name, bus, vendor, product), as
    // the source `id` presents it; complete once the first event has been read.
    input_device device(std::uint64_t id) const {
        input_device d = device_;
        d.device = id;
        return d;
    }

  private:
    bool read_line(std::string& line);
    void read_description(std::string_view line);

    std::istream& in_;
    // Read ahead in blocks: ten minutes of an 8000 Hz mouse are 300 MB of text.
    std::string block_;
    std::size_t block_pos_ = 0;
    std::string line_text_;
    bool have_first_ = false;
    std::int64_t first_us_ = 0, last_us_ = 0;
    int damaged_ = 0;
    int line_ = 0;
    int steps_back_ = 0, first_step_back_line_ = 0;
    input_device device_;
};

struct recording {
    std::vector<recorded_event> events;
    int skipped_lines = 0; // damaged lines
};

// The whole recording in memory: for tests and short texts.
recording parse_evemu(std::string_view text);

// Opens a recording file for reading: a regular file (a device, a FIFO or a folder could
// block or never end) with at least one event line. Empty with `error` set otherwise.
std::optional<std::ifstream> open_recording(const std::string& path, std::string& error);

// Reads a whole recording through the framer as fast as it can, handing the packets over in
// batches with the recording's own time stamps; false with `error` set when it is no recording.
bool read_recording(const std::string& path, const input_source::sink& deliver, int& damaged_lines,
                    std::string& error);

class replay_source final : public input_source {
  public:
    // speed: 1 plays in real time, 2 twice as fast, 0 as fast as it can.
    // Null with `error` set when the path is not a readable recording file with events.
    static std::unique_ptr<replay_source> open(const std::string& path, double speed,
                                               std::string& error);
    ~replay_source() override;

    bool start(sink deliver) override;
    void stop() override;
    std::vector<std::string> problems() const override { return {}; }
    // After the reader has finished: whether it reached the end of the recording.
    bool finished() const { return finished_.load(); }

  private:
    replay_source(std::string path, std::ifstream file, double speed)
        : path_(std::move(path)), file_(std::move(file)), speed_(speed) {}
    void play(std::stop_token stop, const sink& deliver);

    std::string path_;
    std::ifstream file_;
    double speed_;
    std::atomic<bool> finished_{false};
    std::jthread reader_;
};

} // namespace platform
