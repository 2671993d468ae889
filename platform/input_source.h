// Where the packets come from: the live evdev devices, or a recording being replayed.
#pragma once

#include "platform/raw_input.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Where the reports' time stamps come from, which bounds how far their timing can be trusted.
struct stamp_source {
    const char* name;
    double resolution_us;
    // Stamped as the report came off the bus (a gap between two stamps is the device's or its
    // bus's), not when a program read it (where this computer's delays are in it too).
    bool at_arrival;
};
// evdev's stamps, taken by the kernel as each report arrives; evemu records them to the us.
inline constexpr stamp_source kernel_stamps{"the kernel's, as each report arrived", 1, true};
// Raw Input gives a report no time: it is stamped when the reader thread takes it.
inline constexpr stamp_source read_stamps{"this computer's, as the program read each report", 0.1,
                                          false};

class input_source {
  public:
    // Called on the source's reader thread with the packets of one read, in order; it takes
    // them out of the vector.
    using sink = std::function<void(std::vector<raw_packet>& packets)>;

    virtual ~input_source() = default;
    // Starts reading; false when no device could be opened at all.
    virtual bool start(sink deliver) = 0;
    // Stops and joins the reader thread; no call to the sink follows.
    virtual void stop() = 0;
    // What could not be opened or read, each with what to do about it.
    virtual std::vector<std::string> problems() const = 0;
    virtual stamp_source stamps() const { return kernel_stamps; }
};

} // namespace platform
