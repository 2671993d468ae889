// Reading one evdev node through libevdev, with its resynchronisation after the kernel lost
// events. The read loop takes libevdev's next-event call as a parameter, so that tests can
// script what a device and its kernel queue would give.
#pragma once

#include "platform/recording/evdev_frame.h"

#include <functional>
#include <linux/input.h>
#include <vector>

namespace platform {

// libevdev_next_event(dev, flags, &ev): 0 for an event, 1 for an event of a resynchronisation
// (LIBEVDEV_READ_STATUS_SYNC), or a negative errno.
using next_event_fn = std::function<int(unsigned flags, input_event& ev)>;

enum class drain_result {
    drained, // the node has nothing more for now
    more,    // the cap was reached; call again
    gone,    // the device went away or failed: close it
};

// Frames what the node has, at most `max_events` events.
//
// After SYN_DROPPED libevdev drains the kernel's queue, reads the device's state and hands the
// difference from what it has delivered as events: so a press still queued at the loss is
// counted once, and a release lost in it is delivered once.
drain_result drain_events(const next_event_fn& next, evdev_framer& framer,
                          std::vector<raw_packet>& out, int max_events = 4096);

std::uint32_t ms_of_event(const input_event& ev);

} // namespace platform
