// The 9-byte feature report command protocol of wired mice and receivers: wait until the
// device is not busy, send the request, wait until it flags the reply ready, read the reply.
#pragma once

#include "hid/hid_bus.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace hid {

inline constexpr int frame_size = 9;
inline constexpr std::uint8_t busy_bit = 0x80;
inline constexpr std::uint8_t ready_bit = 0x40;
inline constexpr int ready_reads = 21;
inline constexpr int reply_reads = 201;
inline constexpr int poll_pause_ms = 4;
// The protocol's pauses give the device some 80 ms to be ready and 800 ms to reply; a little
// over that, the transaction gives up whatever each read costs.
inline constexpr std::uint32_t ready_budget_ms = 100;
inline constexpr std::uint32_t reply_budget_ms = 1000;

// The object a transaction runs for: its lock serialises the transactions and guards its
// device list.
class transaction_owner {
  public:
    transaction_owner(bus& b, timing& t) : bus_(b), timing_(t) {}
    virtual ~transaction_owner() = default;

    std::recursive_mutex lock;
    bus& hid_bus() { return bus_; }
    timing& clock() { return timing_; }

  private:
    bus& bus_;
    timing& timing_;
};

// 1 when a reply was received, 0 otherwise: no reply in time, or the device gone (it stops at
// once). `request` and `reply` are 9 bytes each and may be the same buffer; request byte 0 is
// set to 0.
int feature_transaction(transaction_owner& owner, std::string path, std::uint8_t* request,
                        std::uint8_t* reply, int delay_ms);

} // namespace hid
