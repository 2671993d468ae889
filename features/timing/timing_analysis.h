// Report timing and switch faults, from the raw packets with their device time stamps:
// the intervals between a mouse's reports (rate, median, percentiles, jitter, longest gap),
// lost reports, the largest single movement, and switch faults: chatter of buttons and keys
// (a press that follows its own release within the chatter threshold) and wheel bounce (a
// step against the steps around it, all within 30 ms).
//
// The UI thread feeds it and the timing page reads it; `--analyze` runs the same code over a
// recording or a live device.
#pragma once

#include "features/mouse/wheel_notches.h"

#include "features/keyboard/key_table.h"
#include "features/timing/key_timing.h"
#include "features/timing/motion_analysis.h"
#include "platform/input_source.h"
#include "platform/mouse_buttons.h"
#include "platform/raw_input.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct switch_settings {
    int chatter_ms = 15;
    int wheel_bounce_ms = 30;
    int pause_ms = 0; // what is a pause in the reports; 0: from the typical interval
};

class ini_file;
// The thresholds of the configuration (testap.ini): [timing] chatter_ms and wheel_bounce_ms,
// each a whole number of ms from 1 to 1000, and pause_ms (0 to 10000, 0 for the default); the
// defaults for what it does not say, and for a value that is no such number (named in
// `problems`).
switch_settings switch_settings_from(const ini_file& config, const std::string& file_name,
                                     std::vector<std::string>& problems);

// The figures of the reports in the ring. Intervals in microseconds. Rate, median, percentiles
// and jitter are of steady reporting only: the hand's pauses are counted apart.
struct interval_figures {
    std::uint64_t reports = 0; // mouse reports seen since the last reset
    std::size_t intervals = 0; // in the ring, which the figures below describe
    std::size_t pauses = 0;    // intervals of the ring longer than the pause limit
    double pause_total_us = 0, pause_limit_us = 0;
    double mean_rate_hz = 0;
    double median_us = 0, p1_us = 0, p99_us = 0, stddev_us = 0;
    double longest_gap_us = 0;
    std::uint64_t lost = 0; // reports lost (SYN_DROPPED, or a full queue)
    // Reports and keys of the device with no time stamp of their own (on Windows, those that
    // shared one in a batch): counted, never timed nor judged for chatter.
    std::uint64_t unstamped = 0;
    int largest_move = 0; // the largest |dx| or |dy| of one report
};

class timing_analysis {
  public:
    // 16 s of an 8000 Hz mouse.
    static constexpr std::size_t ring_capacity = 1u << 17;

    explicit timing_analysis(switch_settings settings = {})
        : settings_(settings), motion_(pause_rule{settings.pause_ms}) {
        ring_.resize(ring_capacity);
    }

    void on_packet(const raw_packet& packet);
    void reset();
    // Changes whenever the data does: readers keep what they computed until it changes.
    std::uint64_t version() const { return version_; }
    const switch_settings& settings() const { return settings_; }
    void set_settings(switch_settings s) {
        settings_ = s;
        motion_ = motion_analysis(pause_rule{s.pause_ms});
    }

    interval_figures figures() const;
    // Where the reports' stamps come from: the kernel's unless the live input says otherwise.
    const platform::stamp_source& stamps() const { return stamps_; }
    void set_stamps(const platform::stamp_source& s) { stamps_ = s; }
    // The reports in the ring, oldest first: (time stamp, interval since the one before).
    template <class F> void for_each_interval(F&& fn) const {
        const std::size_t n = std::min(stored_, ring_capacity);
        for (std::size_t k = 0; k < n; ++k) {
            const auto& r = ring_[(next_ + ring_capacity - n + k) % ring_capacity];
            fn(r.time_us, r.interval_us);
        }
    }
    // The same with the report's movement: (time stamp, interval, dx, dy).
    template <class F> void for_each_report(F&& fn) const {
        const std::size_t n = std::min(stored_, ring_capacity);
        for (std::size_t k = 0; k < n; ++k) {
            const auto& r = ring_[(next_ + ring_capacity - n + k) % ring_capacity];
            fn(r.time_us, r.interval_us, r.dx, r.dy);
        }
    }
    // The time stamps of the report before the ring's oldest interval and of its newest report;
    // both 0 while the ring is empty.
    std::pair<std::uint64_t, std::uint64_t> ring_bounds() const {
        const std::size_t n = std::min(stored_, ring_capacity);
        if (n == 0)
            return {0, 0};
        const auto& oldest = ring_[(next_ + ring_capacity - n) % ring_capacity];
        const auto& newest = ring_[(next_ + ring_capacity - 1) % ring_capacity];
        return {oldest.time_us - oldest.interval_us, newest.time_us};
    }
    const motion_analysis& motion() const { return motion_; }
    // The recording ended: the stroke in progress counts.
    void finish() { motion_.finish(); }
    const key_timing& keys() const { return key_timing_; }

    int button_chatter(int button) const {
        return buttons_[static_cast<std::size_t>(button)].chatter;
    }
    // The quickest press after its own release among the button's chatter; 0 without any.
    std::uint32_t button_shortest_chatter_us(int button) const {
        return buttons_[static_cast<std::size_t>(button)].shortest_chatter_us;
    }
    std::uint32_t key_shortest_chatter_us(std::uint32_t code) const {
        const auto k = keys_.find(code);
        return k == keys_.end() ? 0 : k->second.shortest_chatter_us;
    }
    // The intervals of a switch's chatter, release to press, the first `kept_intervals`.
    static constexpr std::size_t kept_intervals = 16;
    const std::vector<std::uint32_t>& button_chatter_intervals(int button) const {
        return buttons_[static_cast<std::size_t>(button)].chatter_us;
    }
    const std::vector<std::uint32_t>& key_chatter_intervals(std::uint32_t code) const;
    int wheel_bounces() const { return wheel_bounces_; }
    // Reports lost since the last reset, without working out the other figures.
    std::uint64_t lost() const { return lost_; }
    // Chatter per key, by scan code (make code | 0xE000 for E0 | 0xE100 for E1).
    const std::map<std::uint32_t, int>& key_chatter() const { return key_chatter_; }
    int key_chatter_total() const { return key_chatter_total_; }
    std::uint32_t last_chattering_key() const { return last_chattering_key_; }
    bool any_fault() const;

  private:
    struct interval_record {
        std::uint64_t time_us = 0;
        std::uint32_t interval_us = 0;
        std::int32_t dx = 0, dy = 0;
    };
    struct switch_state {
        bool down = false;
        bool released = false; // `released_us` holds a release
        std::uint64_t released_us = 0;
        int chatter = 0;
        std::uint32_t shortest_chatter_us = 0; // the quickest bounce, once there is one
        std::vector<std::uint32_t> chatter_us;
    };
    struct wheel_step {
        int sign = 0;
        std::uint64_t time_us = 0;
    };

    void on_mouse(const mouse_packet& m, std::uint64_t time_us);
    void on_key(const key_packet& k, std::uint64_t time_us);
    // True when this press is chatter.
    bool press(switch_state& s, std::uint64_t time_us) const;
    void release(switch_state& s, std::uint64_t time_us) const;
    void on_wheel_step(int sign, std::uint64_t time_us);

    switch_settings settings_;
    platform::stamp_source stamps_ = platform::kernel_stamps;
    std::uint64_t version_ = 0;
    std::vector<interval_record> ring_;
    std::size_t next_ = 0, stored_ = 0;
    std::uint64_t last_report_us_ = 0;
    std::uint64_t reports_ = 0, lost_ = 0, unstamped_ = 0;
    int largest_move_ = 0;
    std::array<switch_state, button_count> buttons_{};
    std::map<std::uint32_t, switch_state> keys_;
    std::map<std::uint32_t, int> key_chatter_;
    int key_chatter_total_ = 0;
    std::uint32_t last_chattering_key_ = 0;
    wheel_notches wheel_;
    wheel_step before_last_, last_;
    int wheel_bounces_ = 0;
    motion_analysis motion_;
    key_timing key_timing_;
};
