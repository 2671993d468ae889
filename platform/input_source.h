// Where the packets come from: the live evdev devices, or a recording being replayed.
#pragma once

#include "platform/raw_input.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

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
};

} // namespace platform
