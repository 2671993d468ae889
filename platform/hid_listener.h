// What reads the vendor reports of the HID collections the program listens to, on a thread of
// its own, into the window's packet queue; the same contract on every system.
#pragma once

#include "platform/input_source.h"

namespace platform {

class hid_listener {
  public:
    virtual ~hid_listener() = default;
    // Starts reading the interfaces that carry a listened collection, now and as they are
    // plugged in.
    virtual void start(input_source::sink deliver) = 0;
    // Stops and joins the reader; no call to the sink follows.
    virtual void stop() = 0;
    // Adds a top-level collection (usage page and usage) to listen to; false when the
    // listener cannot read at all.
    virtual bool listen(int usage_page, int usage) = 0;
};

} // namespace platform
