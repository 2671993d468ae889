#include "hid/feature_transaction.h"

#include <cstring>
#include <span>

namespace hid {

namespace {

enum class frame_read { read, failed, gone };

// Reads a status or reply frame. A device that is gone (unplugged, its access taken away)
// answers no later read either.
frame_read read_frame(device& dev, std::uint8_t* frame) {
    frame[0] = 0;
    const io_result r = dev.get_feature(std::span(frame, frame_size));
    if (r.ok())
        return frame_read::read;
    return r.kind == outcome::not_connected || r.kind == outcome::no_access ? frame_read::gone
                                                                            : frame_read::failed;
}

// A read of `frame` as `poll` counts it: 1 done (`done` holds of the frame), 0 not yet, -1 gone.
template <class F> int read_until(device& dev, std::uint8_t* frame, F&& done) {
    const frame_read r = read_frame(dev, frame);
    return r == frame_read::gone ? -1 : r == frame_read::read && done(frame) ? 1 : 0;
}

// Polls with `read` until it says done, for at most `reads` reads and `budget_ms` on the
// clock, whichever ends first: a read that blocks (a device that NAKs, which the kernel waits
// out each time) costs time, not only a turn. False when not done.
template <class F> bool poll(timing& t, int reads, std::uint32_t budget_ms, F&& read) {
    const std::uint32_t start = t.tick_ms();
    for (int n = 0; n < reads; ++n) {
        if (n > 0) {
            if (t.tick_ms() - start >= budget_ms)
                return false;
            t.sleep_ms(poll_pause_ms);
        }
        switch (read()) {
        case 1:
            return true;
        case -1:
            return false; // gone: no later read answers either
        default:
            break;
        }
    }
    return false;
}

} // namespace

int feature_transaction(transaction_owner& owner, std::string path, std::uint8_t* request,
                        std::uint8_t* reply, int delay_ms) {
    std::lock_guard guard(owner.lock);
    timing& t = owner.clock();
    auto dev = owner.hid_bus().open(path, access::none);
    if (!dev)
        return 0;

    std::uint8_t status[frame_size] = {};
    const bool ready = poll(t, ready_reads, ready_budget_ms, [&] {
        return read_until(*dev, status, [](const std::uint8_t* f) { return !(f[1] & busy_bit); });
    });
    if (!ready)
        return 0;

    t.sleep_ms(delay_ms > 4 ? 2 : 1);
    request[0] = 0;
    // A device that refused the request may still show the last reply as ready: only an
    // accepted request has a reply of its own.
    if (!dev->set_feature(std::span<const std::uint8_t>(request, frame_size)))
        return 0;
    if (delay_ms > 0)
        t.sleep_ms(delay_ms);

    const bool answered = poll(t, reply_reads, reply_budget_ms, [&] {
        return read_until(*dev, reply,
                          [](const std::uint8_t* f) { return (f[1] & ready_bit) != 0; });
    });
    if (!answered)
        return 0;
    reply[1] &= 0x3F;
    t.sleep_ms(delay_ms > 4 ? 3 : 1);
    return 1;
}

} // namespace hid
