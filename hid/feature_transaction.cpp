#include "hid/feature_transaction.h"

#include <cstring>
#include <span>

namespace hid {

namespace {

// Reads a status or reply frame; false when the read itself failed.
bool read_frame(device& dev, std::uint8_t* frame) {
    frame[0] = 0;
    return dev.get_feature(std::span(frame, frame_size)).ok();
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
    bool ready = false;
    for (int n = 0; n < ready_reads && !ready; ++n) {
        if (n > 0)
            t.sleep_ms(poll_pause_ms);
        ready = read_frame(*dev, status) && !(status[1] & busy_bit);
    }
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

    bool answered = false;
    for (int n = 0; n < reply_reads && !answered; ++n) {
        if (n > 0)
            t.sleep_ms(poll_pause_ms);
        answered = read_frame(*dev, reply) && (reply[1] & ready_bit);
    }
    if (!answered)
        return 0;
    reply[1] &= 0x3F;
    t.sleep_ms(delay_ms > 4 ? 3 : 1);
    return 1;
}

} // namespace hid
