// The hand-off of packets from the reader threads to the UI thread.
//
// The queue is bounded: a display that stalls or a mouse faster than the UI thread must not
// grow the program without limit. When it is full, the oldest packet that only moves is merged
// into the packet after it (its movement is kept, its report is counted as lost); buttons,
// wheels, keys, vendor reports and arrivals are never dropped.
#pragma once

#include "platform/raw_input.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace platform {

// What the UI thread takes at once. A deque, as the queue is: taking everything that waits is
// a swap, with no packet moved.
using packet_batch = std::deque<raw_packet>;

class packet_queue {
  public:
    // Two seconds of an 8000 Hz mouse.
    static constexpr std::size_t default_capacity = 16384;

    explicit packet_queue(std::size_t capacity = default_capacity) : capacity_(capacity) {}

    // Any thread. True when the queue was empty: the UI thread may be asleep and needs a wake.
    bool post(raw_packet&& packet);
    bool post(std::vector<raw_packet>& batch); // moves the packets out; `batch` is left empty
    // UI thread: moves up to `max` of the oldest packets into `out` (which is cleared first).
    void take(packet_batch& out, std::size_t max);
    // UI thread: the reports merged away since the last call.
    std::uint32_t take_lost() { return lost_.exchange(0); }

    std::size_t size() const;
    // The most packets the queue has held at once.
    std::size_t peak() const { return peak_.load(); }

  private:
    void push_locked(raw_packet&& packet);
    void make_room_locked();

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    packet_batch packets_;
    std::atomic<std::size_t> peak_{0};
    std::atomic<std::uint32_t> lost_{0};
};

// True for a mouse packet with movement and nothing else: the only kind a full queue may merge.
bool is_movement_only(const raw_packet& packet);

} // namespace platform
