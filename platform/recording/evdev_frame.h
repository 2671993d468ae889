// Turning evdev events into the program's packets. The live devices and the replay of
// recordings both go through here, one framer per device.
#pragma once

#include "platform/raw_input.h"

#include <bitset>
#include <cstdint>
#include <vector>

namespace platform {

struct input_event_data {
    std::uint32_t time_ms = 0; // on the ms_clock base
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
    std::uint64_t time_us = 0;
};

struct key_codes {
    std::uint16_t make_code = 0;
    std::uint16_t flags = 0; // key_flag::e0 / e1
    std::uint16_t vkey = 0;
};

// The set-1 make code, prefix flags and virtual key of a Linux key code; false for keys that
// have none (they are not reported).
bool translate_key(std::uint16_t linux_code, key_codes& out);

class evdev_framer {
  public:
    explicit evdev_framer(std::uint64_t device) : device_(device) {}

    // Feeds one event; at SYN_REPORT the frame's packets are appended to `out`. A SYN_DROPPED
    // (in a recording) loses the events up to and including the next SYN_REPORT, as the kernel
    // documents: the frame they belong to lost its beginning.
    void feed(const input_event_data& e, std::vector<raw_packet>& out);
    // The kernel lost events and the reader resynchronises with the device itself (libevdev
    // hands out the difference as events): what the frame holds so far goes out, and the loss
    // is reported.
    void events_lost(std::uint32_t time_ms, std::vector<raw_packet>& out);

    // Losses since the framer was made.
    int dropped_count() const { return dropped_count_; }

  private:
    void on_key(std::uint16_t code, std::int32_t value, std::uint32_t time_ms,
                std::vector<raw_packet>& out);
    void flush(std::uint32_t time_ms, std::vector<raw_packet>& out);
    void clear_frame();
    void emit_key(std::uint16_t code, bool down, bool repeat, std::uint32_t time_ms,
                  std::vector<raw_packet>& out);

    void push(std::vector<raw_packet>& out, std::uint32_t time_ms, raw_packet&& p) const;

    std::uint64_t device_;
    std::uint64_t time_us_ = 0; // of the event being fed
    std::uint16_t buttons_ = 0;
    bool have_mouse_ = false;
    bool hires_wheel_ = false, hires_hwheel_ = false;
    // Sums of one frame, wide so that no device can overflow them; clamped when they go out.
    std::int64_t dx_ = 0, dy_ = 0;
    std::int64_t wheel_steps_ = 0, hwheel_steps_ = 0;
    std::int64_t wheel_hires_ = 0, hwheel_hires_ = 0;
    std::bitset<768> down_;
    bool dropping_ = false;
    int dropped_count_ = 0;
};

} // namespace platform
