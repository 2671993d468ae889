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

// Reports pinned at a limit of the data path: a run of at least `pinned_run` reports whose
// movement on an axis is exactly ±127, ±2047 or ±32767 (8, 12 and 16 bits), or -128, -2048 or
// -32768 (two's complement's own), the same each time. A hand's motion at speed never holds one
// value for three reports at 1000 Hz and more; a path that clamps does, and loses what was moved
// beyond the limit.
struct data_path_figures {
    int limit = 0;          // the limit the reports were pinned at; 0: none was seen
    int pinned_reports = 0; // the reports in such runs, at that limit
    static constexpr int pinned_run = 3;
    bool operator==(const data_path_figures&) const = default;
};

// The path the sensor reported: its length (the sum of each report's straight move), where it
// ended against where it began, and that distance against the length, which after strokes
// there and back along a jig is the sensor's return-to-origin error.
struct path_figures {
    double length = 0;
    std::int64_t dx = 0, dy = 0;
    double displacement() const;
    double return_error_percent() const; // 0 for no path
};

// Tracking speed: the fastest the sensor still tracked (the slowest of three reports in a row,
// so that one wild report is no speed), and where it lost tracking in steady motion: up to
// `dip_reports` reports in a row that moved an eighth or less of the fast report before them
// (`fast_counts` or more), then a fast report again. A hand cannot stop and start again so
// quickly; a hand that stops does not start again within them. The speed is the report's before.
struct tracking_figures {
    double fastest_counts_per_s = 0;
    double lost_at_counts_per_s = 0; // the first loss; 0: never lost
    int losses = 0;
    static constexpr int fast_counts = 16;
    static constexpr int dip_reports = 8;
};

// The movement between two pauses.
struct stroke {
    std::int64_t dx = 0, dy = 0;
    std::uint32_t reports = 0;
    std::uint64_t start_us = 0, end_us = 0;
    std::uint32_t x_moving = 0, y_moving = 0; // reports that moved on each axis
    // Sums over the reported positions (from the stroke's start), for its fitted line.
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;

    // The root-mean-square distance of the reported positions from the straight line that fits
    // them best (the path's jitter: a staircase or a wobble), in counts.
    double jitter_counts() const;
    // The direction's angle from the axis it mostly moved along, 0 to 45 degrees.
    double angle_degrees() const;
    // A long stroke whose other axis never moved at all: a sensor that snaps angles makes
    // those of strokes a little off its axis.
    bool straightened() const;
    static constexpr std::int64_t straightened_min_counts = 200;
};

// Angle snapping: straightened strokes beside strokes a little off the axis that kept their
// slope. The smallest angle such a stroke kept is where snapping ends: below it, the sensor
// reports no slope at all. Strokes more than `near_axis_degrees` off are not looked at.
struct snapping_figures {
    int straightened = 0, near_axis = 0;
    double snaps_below_degrees = 0; // 0: no stroke near the axis kept its slope
    static constexpr double near_axis_degrees = 15;
};
snapping_figures snapping_of(const std::vector<stroke>& strokes);

// The path's jitter on the slowest stroke (where a staircase or wobble shows best), in counts
// and, from `cpi` when it is known (above 0), in micrometres. Along a jig of `travel_mm` the
// slowest is the one that took longest, and its speed the travel over its time.
struct jitter_figures {
    bool measured = false;
    double counts = 0, micrometres = 0, stroke_m_per_s = 0;
};
jitter_figures jitter_of(const std::vector<stroke>& strokes, double cpi, double travel_mm = 0);

// Counts per inch from strokes of a known length, per axis: each stroke counts for the axis it
// mostly moved along. Spread: (largest - smallest) / mean, in percent.
struct cpi_figures {
    double x = 0, y = 0;
    double x_spread_percent = 0, y_spread_percent = 0;
    int x_strokes = 0, y_strokes = 0;
    // The CPI of the axis more strokes went along.
    double main_axis() const { return x_strokes >= y_strokes ? x : y; }
};
cpi_figures cpi_of(const std::vector<stroke>& strokes, double travel_mm);
// A speed the sensor counted, in metres per second at `cpi` (above 0).
inline double metres_per_second(double counts_per_s, double cpi) {
    return counts_per_s / cpi * 0.0254;
}

// Acceleration: counts per stroke against the stroke's speed, along a jig of `travel_mm`. The
// strokes are split at the geometric middle of their speeds into slow and fast; the fast ones'
// mean count against the slow ones', in percent (positive: more counts when faster). Measured
// only when the two groups' speeds are at least `speed_ratio` apart; else `measured` is false.
struct acceleration_figures {
    bool measured = false;
    double percent = 0;
    double slow_m_per_s = 0, fast_m_per_s = 0;
    int slow_strokes = 0, fast_strokes = 0;
    static constexpr double speed_ratio = 1.5;
};
acceleration_figures acceleration_of(const std::vector<stroke>& strokes, double travel_mm);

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
    const data_path_figures& data_path() const { return data_path_; }
    const path_figures& path() const { return path_; }
    const tracking_figures& tracking() const { return tracking_; }
    bool stroke_open() const { return current_.reports > 0; }
    const std::vector<stroke>& strokes() const { return strokes_; }
    // Strokes closed so far, the ones no longer kept included: grows by one with each stroke.
    std::uint64_t strokes_closed() const { return strokes_closed_; }

  private:
    struct report {
        std::int32_t dx = 0, dy = 0;
        bool other = false;      // buttons or wheel: not an empty report
        bool steady = false;     // came within the pause limit of the report before
        double counts_per_s = 0; // its movement over its interval; 0 without one
    };
    void follow_fastest(const report& before, const report& middle, const report& after);
    void follow_dips(const report& r);
    void judge_middle(const report& before, const report& middle, const report& after);
    void close_stroke();
    void follow_pinning(int axis, std::int32_t v);

    pause_rule rule_;
    double typical_us_ = 0;
    std::uint64_t last_us_ = 0;       // the report before, when it had a stamp; else 0
    std::uint64_t last_stamp_us_ = 0; // the newest stamp seen, which dates unstamped reports
    std::deque<report> window_;       // the last three reports
    sensor_faults faults_;
    data_path_figures data_path_;
    path_figures path_;
    tracking_figures tracking_;
    struct fast_report {
        int moved = 0;
        double counts_per_s = 0;
    } last_fast_;
    int dip_ = 0; // low reports since the last fast one
    struct pinning {
        std::int32_t value = 0;
        int run = 0;
    };
    pinning pinned_[2]; // x and y
    stroke current_;
    std::vector<stroke> strokes_;
    std::uint64_t strokes_closed_ = 0;
};
