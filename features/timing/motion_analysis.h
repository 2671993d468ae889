// Motion as a mouse engineer reads it: steady reporting told apart from the hand's pauses, the
// strokes between pauses (counts per stroke, for CPI against a known travel), and sensor faults
// inside steady motion: jumps (a report's movement far beyond its neighbours'), direction
// reversals (one report against the two around it, which agree) and empty reports.
#pragma once

#include "platform/raw_input.h"

#include <cstdint>
#include <deque>
#include <vector>

// What is a pause: an interval longer than `pause_ms` when it is set, else longer than twice the
// typical interval (the mouse did not report at its rate: the hand slowed or stopped). A stop,
// which ends a stroke, is longer than `pause_ms`, else than eight times the typical interval
// and at least 50 ms: the hand rests at the end of the jig.
struct pause_rule {
    int pause_ms = 0; // 0: from the typical interval
    std::uint64_t limit_us(double typical_us) const;
    std::uint64_t stop_us(double typical_us) const;
};

struct sensor_faults {
    int jumps = 0, reversals = 0, empty_reports = 0;
    bool operator==(const sensor_faults&) const = default;
};

// The movement between two pauses.
struct stroke {
    std::int64_t dx = 0, dy = 0;
    std::uint32_t reports = 0;
    std::uint64_t start_us = 0, end_us = 0;
};

// Counts per inch from strokes of a known length, per axis: each stroke counts for the axis it
// mostly moved along. Spread: (largest - smallest) / mean, in percent.
struct cpi_figures {
    double x = 0, y = 0;
    double x_spread_percent = 0, y_spread_percent = 0;
    int x_strokes = 0, y_strokes = 0;
};
cpi_figures cpi_of(const std::vector<stroke>& strokes, double travel_mm);

class motion_analysis {
  public:
    // The latest strokes kept; an operator makes a handful per unit.
    static constexpr std::size_t kept_strokes = 256;
    // A stroke shorter than this is a nudge, not a stroke along the jig.
    static constexpr std::uint32_t min_stroke_reports = 20;

    explicit motion_analysis(pause_rule rule = {}) : rule_(rule) {}

    // Every report of the mouse, with its time stamp (0: none, and then not judged).
    void on_report(const mouse_packet& m, std::uint64_t time_us);
    // The recording ended: the stroke in progress counts.
    void finish();
    // No report has come by `now_us` (on the reports' clock): once that is a stop, the hand
    // rests and the stroke in progress is over, without waiting for the next report.
    void rest_until(std::uint64_t now_us);

    const sensor_faults& faults() const { return faults_; }
    bool stroke_open() const { return current_.reports > 0; }
    const std::vector<stroke>& strokes() const { return strokes_; }
    // Strokes closed so far, the ones no longer kept included: grows by one with each stroke.
    std::uint64_t strokes_closed() const { return strokes_closed_; }

  private:
    struct report {
        std::int32_t dx = 0, dy = 0;
        bool other = false;  // buttons or wheel: not an empty report
        bool steady = false; // came within the pause limit of the report before
    };
    void judge_middle(const report& before, const report& middle, const report& after);
    void close_stroke();

    pause_rule rule_;
    double typical_us_ = 0;
    std::uint64_t last_us_ = 0;       // the report before, when it had a stamp; else 0
    std::uint64_t last_stamp_us_ = 0; // the newest stamp seen, which dates unstamped reports
    std::deque<report> window_;       // the last three reports
    sensor_faults faults_;
    stroke current_;
    std::vector<stroke> strokes_;
    std::uint64_t strokes_closed_ = 0;
};
