#include "features/timing/motion_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double mm_per_inch = 25.4;

int size_of(std::int32_t v) {
    return v == INT32_MIN ? INT32_MAX : std::abs(v);
}

int movement(std::int32_t dx, std::int32_t dy) {
    return std::max(size_of(dx), size_of(dy));
}

int sign(std::int32_t v) {
    return (v > 0) - (v < 0);
}

// A report against the two around it, which agree, on one axis; the neighbours must move by
// more than a count so that a hand's tremor at rest is no reversal.
bool reversed(std::int32_t before, std::int32_t middle, std::int32_t after) {
    return sign(before) != 0 && sign(before) == sign(after) && sign(middle) == -sign(before) &&
           size_of(before) >= 2 && size_of(after) >= 2;
}

} // namespace

std::uint64_t pause_rule::limit_us(double typical_us) const {
    if (pause_ms > 0)
        return static_cast<std::uint64_t>(pause_ms) * 1000;
    return static_cast<std::uint64_t>(2 * typical_us);
}

std::uint64_t pause_rule::stop_us(double typical_us) const {
    if (pause_ms > 0)
        return static_cast<std::uint64_t>(pause_ms) * 1000;
    return std::max<std::uint64_t>(50'000, static_cast<std::uint64_t>(8 * typical_us));
}

void motion_analysis::on_report(const mouse_packet& m, std::uint64_t time_us) {
    if (m.device == 0)
        return;
    // A report without a time stamp of its own still moves the stroke on (its counts belong to
    // the travel), but no interval starts or ends at it, so a stall that held reports back can
    // neither end a stroke nor be judged.
    const bool stamped = time_us != 0;
    const bool has_interval = stamped && last_us_ != 0 && time_us >= last_us_;
    const std::uint64_t interval = has_interval ? time_us - last_us_ : 0;
    last_us_ = time_us;
    if (stamped)
        last_stamp_us_ = time_us;
    else
        time_us = last_stamp_us_;
    // The typical interval follows steady reporting; the first interval sets its scale.
    const bool steady = has_interval && interval <= 2 * typical_us_;
    if (has_interval && (steady || typical_us_ == 0))
        typical_us_ = typical_us_ == 0
                          ? static_cast<double>(interval)
                          : typical_us_ + (static_cast<double>(interval) - typical_us_) / 16.0;
    if (has_interval && interval > rule_.stop_us(typical_us_))
        close_stroke();
    if (m.dx != 0 || m.dy != 0) {
        if (current_.reports == 0)
            current_.start_us = time_us;
        current_.dx += m.dx;
        current_.dy += m.dy;
        ++current_.reports;
        current_.end_us = time_us;
    }
    window_.push_back({m.dx, m.dy, m.button_flags != 0, steady});
    if (window_.size() > 3)
        window_.pop_front();
    if (window_.size() == 3 && window_[1].steady && window_[2].steady)
        judge_middle(window_[0], window_[1], window_[2]);
}

void motion_analysis::judge_middle(const report& before, const report& middle,
                                   const report& after) {
    const int around = std::max(movement(before.dx, before.dy), movement(after.dx, after.dy));
    const int moved = movement(middle.dx, middle.dy);
    if (moved >= 20 && moved >= 10 * std::max(around, 1))
        ++faults_.jumps;
    else if (reversed(before.dx, middle.dx, after.dx) || reversed(before.dy, middle.dy, after.dy))
        ++faults_.reversals;
    if (moved == 0 && !middle.other && movement(before.dx, before.dy) > 0 &&
        movement(after.dx, after.dy) > 0)
        ++faults_.empty_reports;
}

void motion_analysis::close_stroke() {
    if (current_.reports >= min_stroke_reports) {
        strokes_.push_back(current_);
        ++strokes_closed_;
        if (strokes_.size() > kept_strokes)
            strokes_.erase(strokes_.begin());
    }
    current_ = {};
}

void motion_analysis::finish() {
    close_stroke();
}

void motion_analysis::rest_until(std::uint64_t now_us) {
    if (current_.reports > 0 && last_stamp_us_ != 0 && now_us > last_stamp_us_ &&
        now_us - last_stamp_us_ > rule_.stop_us(typical_us_))
        close_stroke();
}

cpi_figures cpi_of(const std::vector<stroke>& strokes, double travel_mm) {
    cpi_figures f;
    if (travel_mm <= 0)
        return f;
    std::vector<double> x, y;
    for (const stroke& s : strokes) {
        const double ax = std::fabs(static_cast<double>(s.dx)),
                     ay = std::fabs(static_cast<double>(s.dy));
        (ax >= ay ? x : y).push_back(std::max(ax, ay) / (travel_mm / mm_per_inch));
    }
    const auto summarize = [](const std::vector<double>& v, double& mean, double& spread) {
        if (v.empty())
            return;
        double sum = 0;
        for (const double c : v)
            sum += c;
        mean = sum / static_cast<double>(v.size());
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        spread = mean > 0 ? 100.0 * (*high - *low) / mean : 0;
    };
    summarize(x, f.x, f.x_spread_percent);
    summarize(y, f.y, f.y_spread_percent);
    f.x_strokes = static_cast<int>(x.size());
    f.y_strokes = static_cast<int>(y.size());
    return f;
}
