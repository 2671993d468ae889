#include "platform/linux/evdev_read.h"

#include "platform/clock.h"

#include <cerrno>
#include <libevdev/libevdev.h>

namespace platform {

std::uint32_t ms_of_event(const input_event& ev) {
    return ms_of({ev.input_event_sec, static_cast<long>(ev.input_event_usec) * 1000});
}

namespace {
void feed(evdev_framer& framer, const input_event& ev, std::vector<raw_packet>& out) {
    const auto us = static_cast<std::uint64_t>(ev.input_event_sec) * 1'000'000u +
                    static_cast<std::uint64_t>(ev.input_event_usec);
    framer.feed({ms_of_event(ev), ev.type, ev.code, ev.value, us}, out);
}
} // namespace

drain_result drain_events(const next_event_fn& next, evdev_framer& framer,
                          std::vector<raw_packet>& out, int max_events) {
    input_event ev{};
    for (int n = 0; n < max_events; ++n) {
        const int rc = next(LIBEVDEV_READ_FLAG_NORMAL, ev);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            feed(framer, ev, out);
            continue;
        }
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // `ev` is the SYN_DROPPED; the device's state follows as sync events.
            framer.events_lost(ms_of_event(ev), out);
            int sync_rc;
            while ((sync_rc = next(LIBEVDEV_READ_FLAG_SYNC, ev)) == LIBEVDEV_READ_STATUS_SYNC)
                feed(framer, ev, out);
            if (sync_rc != -EAGAIN && sync_rc != -EINTR)
                return drain_result::gone;
            continue;
        }
        if (rc == -EAGAIN)
            return drain_result::drained;
        if (rc == -EINTR)
            continue;
        return drain_result::gone; // -ENODEV, or an error the node will not recover from
    }
    return drain_result::more;
}

} // namespace platform
