// A keyboard's timing: per key the presses and how long each was held, the most keys held at
// once, releases of keys never seen pressed (presses the keyboard lost, as under rollover), and
// the interval between the keyboard's reports while keys are held.
#pragma once

#include "platform/raw_input.h"

#include <cstdint>
#include <map>
#include <vector>

struct key_hold_figures {
    int presses = 0;
    std::uint32_t shortest_us = 0, median_us = 0, longest_us = 0; // how long it was held
};

class key_timing {
  public:
    // At most this many hold times a key and report intervals are kept for the medians.
    static constexpr std::size_t kept_samples = 4096;

    // Key packets with their time stamps (0: none, and then no time is measured).
    void on_key(const key_packet& k, std::uint64_t time_us);

    // By scan code in the layout file's encoding.
    std::map<std::uint32_t, key_hold_figures> keys() const;
    int most_held() const { return most_held_; }
    int lost_presses() const { return lost_presses_; }
    // The interval between the keyboard's reports while a key is held: median and longest.
    std::uint32_t held_interval_median_us() const;
    std::uint32_t held_interval_longest_us() const { return held_longest_us_; }

  private:
    struct key_state {
        int presses = 0;
        bool down = false;
        std::uint64_t down_us = 0;
        std::vector<std::uint32_t> holds;
    };
    std::map<std::uint32_t, key_state> keys_;
    int held_ = 0, most_held_ = 0, lost_presses_ = 0;
    std::uint64_t last_report_us_ = 0;
    std::vector<std::uint32_t> held_intervals_;
    std::uint32_t held_longest_us_ = 0;
};
