/*
 * Turns a stream of mouse reports into strokes, sensor faults and tracking limits, then derives
 * figures from the finished strokes. Each report updates the typical interval first, because that
 * decides whether the report is steady and whether a rest has ended the current stroke. Its counts
 * then go to the path and the stroke, and a window of three reports serves the checks that need
 * neighbours. The stroke in progress joins the list only when it is closed, by a long interval, by
 * the clock or at the end. The free functions read closed strokes and keep no state.
 */
#include "features/timing/motion_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double mm_per_inch = 25.4;

// The absolute value of INT32_MIN does not fit an int, so it is capped at INT32_MAX.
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

// Without a fixed pause the limit is twice the typical interval: 1000 us gives 2000 us.
std::uint64_t pause_rule::limit_us(double typical_us) const {
    if (pause_ms > 0)
        return static_cast<std::uint64_t>(pause_ms) * 1000;
    return static_cast<std::uint64_t>(2 * typical_us);
}

// Ending a stroke takes a longer silence than a pause does: a typical 1000 us gives the floor of
// 50,000 us, and 8000 us gives 64,000 us.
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
    // A stamp earlier than the last one gives no interval, which also keeps the unsigned
    // difference from wrapping.
    const bool has_interval = stamped && last_us_ != 0 && time_us >= last_us_;
    const std::uint64_t interval = has_interval ? time_us - last_us_ : 0;
    // An unstamped report sets this to 0, so the next stamped one has no interval either;
    // last_stamp_us_ keeps the last real time for the stroke.
    last_us_ = time_us;
    if (stamped)
        last_stamp_us_ = time_us;
    else
        time_us = last_stamp_us_;
    // The typical interval follows steady reporting; the first interval sets its scale.
    const bool steady = has_interval && interval <= 2 * typical_us_;
    // A moving average with a weight of 1/16: from 1000 us, an interval of 1160 us moves it to
    // 1010 us. Longer gaps than double the typical one are left out, so pauses do not stretch it.
    if (has_interval && (steady || typical_us_ == 0))
        typical_us_ = typical_us_ == 0
                          ? static_cast<double>(interval)
                          : typical_us_ + (static_cast<double>(interval) - typical_us_) / 16.0;
    // This must come before the counts are added: the report that ends a rest belongs to the next
    // stroke.
    if (has_interval && interval > rule_.stop_us(typical_us_))
        close_stroke();
    // Reports without movement are passed on too, since a zero ends a run at the limit.
    follow_pinning(0, m.dx);
    follow_pinning(1, m.dy);
    if (m.dx != 0 || m.dy != 0) {
        path_.dx += m.dx;
        path_.dy += m.dy;
        path_.length += std::hypot(static_cast<double>(m.dx), static_cast<double>(m.dy));
        // A stroke's first report holds the counts of the interval before it: the stroke
        // starts that interval earlier (a typical one, after a rest).
        if (current_.reports == 0)
            current_.start_us =
                time_us - std::min<std::uint64_t>(
                              time_us, steady ? interval : static_cast<std::uint64_t>(typical_us_));
        current_.dx += m.dx;
        current_.dy += m.dy;
        ++current_.reports;
        current_.end_us = time_us;
        current_.x_moving += m.dx != 0;
        current_.y_moving += m.dy != 0;
        // The position reached after this report, relative to the stroke's start. Its running sums
        // are all that the jitter needs, so the positions themselves are not stored.
        const auto x = static_cast<double>(current_.dx), y = static_cast<double>(current_.dy);
        current_.sx += x;
        current_.sy += y;
        current_.sxx += x * x;
        current_.syy += y * y;
        current_.sxy += x * y;
    }
    const double speed = interval > 0
                             ? std::hypot(static_cast<double>(m.dx), static_cast<double>(m.dy)) *
                                   1e6 / static_cast<double>(interval)
                             : 0;
    // An unsteady report gets speed 0, since its counts cannot be tied to one regular interval.
    window_.push_back({m.dx, m.dy, m.button_flags != 0, steady, steady ? speed : 0});
    if (window_.size() > 3)
        window_.pop_front();
    follow_dips(window_.back());
    // The last two reports being steady means both intervals that join the three are regular; the
    // first one's own interval leads to a report outside the window.
    if (window_.size() == 3 && window_[1].steady && window_[2].steady) {
        judge_middle(window_[0], window_[1], window_[2]);
        follow_fastest(window_[0], window_[1], window_[2]);
    }
}

void motion_analysis::judge_middle(const report& before, const report& middle,
                                   const report& after) {
    const int around = std::max(movement(before.dx, before.dy), movement(after.dx, after.dy));
    const int moved = movement(middle.dx, middle.dy);
    // With neighbours of 3 and 4 counts, a middle report of 40 is a jump and 39 is not. Next to
    // slower neighbours the floor of 20 counts decides. A jump is not counted as a reversal as
    // well.
    if (moved >= 20 && moved >= 10 * std::max(around, 1))
        ++faults_.jumps;
    else if (reversed(before.dx, middle.dx, after.dx) || reversed(before.dy, middle.dy, after.dy))
        ++faults_.reversals;
    // A report that carries a button change has a reason to come without movement, so it is not
    // counted as empty.
    if (moved == 0 && !middle.other && movement(before.dx, before.dy) > 0 &&
        movement(after.dx, after.dy) > 0)
        ++faults_.empty_reports;
}

void motion_analysis::follow_pinning(int axis, std::int32_t v) {
    pinning& p = pinned_[axis];
    const int size = size_of(v);
    // Each limit either way: a two's complement path reaches one further below zero.
    const bool at_limit =
        size == 127 || size == 2047 || size == 32767 || v == -128 || v == -2048 || v == -32768;
    // A run needs the very same value: going from 127 to -127 starts again at 1, and any value off
    // the limits sets it to 0.
    p.run = at_limit && v == p.value ? p.run + 1 : at_limit ? 1 : 0;
    p.value = v;
    if (p.run < data_path_figures::pinned_run)
        return;
    // The widest limit seen is the path's: a 16-bit path may pass through 127 on its way.
    if (size > data_path_.limit) {
        // Reports counted at a narrower limit are dropped, as that limit was not the path's.
        data_path_.limit = size;
        data_path_.pinned_reports = 0;
    }
    // On reaching the required length the whole run is added at once, and after that each further
    // report adds one.
    if (size == data_path_.limit)
        data_path_.pinned_reports += p.run == data_path_figures::pinned_run ? p.run : 1;
}

// The smallest of three neighbouring speeds is used, so one spike cannot set the record: 5000,
// 90,000 and 6000 counts per second give 5000.
void motion_analysis::follow_fastest(const report& before, const report& middle,
                                     const report& after) {
    if (before.steady)
        tracking_.fastest_counts_per_s =
            std::max(tracking_.fastest_counts_per_s,
                     std::min({before.counts_per_s, middle.counts_per_s, after.counts_per_s}));
}

// Looks for a sudden drop from fast movement that soon becomes fast again. The dip is counted as a
// loss only on that return, because until then it could be the hand stopping.
void motion_analysis::follow_dips(const report& r) {
    const int moved = movement(r.dx, r.dy);
    if (!r.steady) { // a pause ends any dip: the hand rested
        last_fast_ = {};
        dip_ = 0;
        return;
    }
    if (moved >= tracking_figures::fast_counts) {
        if (dip_ > 0 && last_fast_.moved > 0) {
            // The speed kept is that of the last fast report before the first loss; later losses
            // only raise the count.
            if (tracking_.losses++ == 0)
                tracking_.lost_at_counts_per_s = last_fast_.counts_per_s;
        }
        last_fast_ = {moved, r.counts_per_s};
        dip_ = 0;
        return;
    }
    if (last_fast_.moved == 0)
        return;
    // After a fast report of 80 counts, 10 or fewer is a dip. The dip counter rises only when the
    // first test holds, so the order of the two matters.
    if (8 * moved <= last_fast_.moved && ++dip_ <= tracking_figures::dip_reports)
        return;
    // Slowing down, or low for longer than a loss lasts: the hand, not the sensor.
    last_fast_ = {};
    dip_ = 0;
}

// Strokes with too few reports are discarded. The list drops its oldest entry when full, while
// strokes_closed_ goes on counting, so the two can differ.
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

// Ends a stroke while no reports arrive, as on_report can only do so when the next one comes. The
// time must be on the same clock as the stamps; one that is not later than the last stamp does
// nothing.
void motion_analysis::rest_until(std::uint64_t now_us) {
    if (current_.reports > 0 && last_stamp_us_ != 0 && now_us > last_stamp_us_ &&
        now_us - last_stamp_us_ > rule_.stop_us(typical_us_))
        close_stroke();
}

double stroke::jitter_counts() const {
    // Two positions always lie on one line, so there is no spread across it to measure.
    if (reports < 3)
        return 0;
    const double n = reports;
    // Variances and covariance of the positions, from the running sums. The smaller eigenvalue of
    // their matrix is the variance across the line: 4, 1 and a covariance of 0 give (5 - 3) / 2 =
    // 1, a jitter of 1 count.
    const double vx = sxx / n - (sx / n) * (sx / n), vy = syy / n - (sy / n) * (sy / n);
    const double cov = sxy / n - (sx / n) * (sy / n);
    // The smaller spread of the positions about their centre: across the fitted line.
    const double across = (vx + vy - std::sqrt((vx - vy) * (vx - vy) + 4 * cov * cov)) / 2;
    // Rounding can leave a perfectly straight stroke slightly below zero, and the square root
    // would then be NaN.
    return std::sqrt(std::max(0.0, across));
}

// The angle to the nearer axis, from 0 to 45 degrees whatever the direction: 100 by -5 counts
// gives about 2.9. A stroke with no net travel gives 0.
double stroke::angle_degrees() const {
    const double ax = std::fabs(static_cast<double>(dx)), ay = std::fabs(static_cast<double>(dy));
    const double major = std::max(ax, ay), minor = std::min(ax, ay);
    return major > 0 ? std::atan2(minor, major) * 180 / std::numbers::pi : 0;
}

// Counts the reports that moved on the minor axis instead of using its sum: a wobble of +1 and -1
// adds up to 0 but shows that the axis was not suppressed.
bool stroke::straightened() const {
    const bool along_x = std::llabs(dx) >= std::llabs(dy);
    return std::max(std::llabs(dx), std::llabs(dy)) >= straightened_min_counts &&
           (along_x ? y_moving : x_moving) == 0;
}

snapping_figures snapping_of(const std::vector<stroke>& strokes) {
    snapping_figures f;
    for (const stroke& s : strokes) {
        if (std::max(std::llabs(s.dx), std::llabs(s.dy)) < stroke::straightened_min_counts)
            continue;
        const double angle = s.angle_degrees();
        // Strokes far from both axes say nothing about snapping and are not counted.
        if (angle > snapping_figures::near_axis_degrees)
            continue;
        ++f.near_axis;
        if (s.straightened())
            ++f.straightened;
        else if (angle > 0 && (f.snaps_below_degrees == 0 || angle < f.snaps_below_degrees))
            f.snaps_below_degrees = angle;
    }
    // The smallest angle that survived is a bound on snapping only if some stroke was
    // straightened; otherwise it is just the straightest stroke.
    if (f.straightened == 0)
        f.snaps_below_degrees = 0;
    return f;
}

jitter_figures jitter_of(const std::vector<stroke>& strokes, double cpi, double travel_mm) {
    jitter_figures f;
    const stroke* slowest = nullptr;
    double longest_s = 0;
    double slowest_counts_per_s = 0;
    for (const stroke& s : strokes) {
        // A stroke without a positive duration has no speed and would divide by zero below.
        if (s.end_us <= s.start_us)
            continue;
        const double seconds = static_cast<double>(s.end_us - s.start_us) / 1e6;
        const double counts = std::hypot(static_cast<double>(s.dx), static_cast<double>(s.dy));
        // Along a jig every stroke has the same travel: the slowest took longest, whatever the
        // sensor counted (an accelerating one counts more on fast strokes).
        const bool slower = travel_mm > 0 ? seconds > longest_s
                                          : !slowest || counts / seconds < slowest_counts_per_s;
        if (!slowest || slower) {
            slowest = &s;
            longest_s = seconds;
            slowest_counts_per_s = counts / seconds;
        }
    }
    if (!slowest)
        return f;
    f.measured = true;
    f.counts = slowest->jitter_counts();
    // 2 counts at 800 CPI are 2 / 800 * 25.4 * 1000 = 63.5 micrometres.
    if (cpi > 0)
        f.micrometres = f.counts / cpi * mm_per_inch * 1000;
    // The jig's length gives the speed directly, without relying on the CPI.
    if (travel_mm > 0)
        f.stroke_m_per_s = travel_mm / 1000 / longest_s;
    else if (cpi > 0)
        f.stroke_m_per_s = metres_per_second(slowest_counts_per_s, cpi);
    return f;
}

double path_figures::displacement() const {
    return std::hypot(static_cast<double>(dx), static_cast<double>(dy));
}

// For a path meant to end where it began: ending 50 counts off after 10,000 gives 0.5 percent.
double path_figures::return_error_percent() const {
    return length > 0 ? 100.0 * displacement() / length : 0;
}

// Compares the counts of slow and fast strokes over the same travel. The result stays unmeasured
// when there are too few strokes on the main axis or their speeds are too alike.
acceleration_figures acceleration_of(const std::vector<stroke>& strokes, double travel_mm) {
    acceleration_figures f;
    if (travel_mm <= 0)
        return f;
    struct timed {
        double m_per_s, counts;
    };
    // Strokes along the axis most went along: the axes' CPIs may differ within their tolerance,
    // and slow strokes on one against fast ones on the other would read as acceleration.
    const auto along_x = [](const stroke& s) { return std::llabs(s.dx) >= std::llabs(s.dy); };
    const auto on_x = std::count_if(strokes.begin(), strokes.end(), along_x);
    const bool main_x = on_x * 2 >= static_cast<std::ptrdiff_t>(strokes.size());
    std::vector<timed> runs;
    for (const stroke& s : strokes) {
        const double seconds = static_cast<double>(s.end_us - s.start_us) / 1e6;
        if (s.end_us <= s.start_us || seconds <= 0 || along_x(s) != main_x)
            continue;
        const double counts = std::fabs(static_cast<double>(main_x ? s.dx : s.dy));
        runs.push_back({travel_mm / 1000.0 / seconds, counts});
    }
    if (runs.size() < 2)
        return f;
    const auto [slowest, fastest] =
        std::minmax_element(runs.begin(), runs.end(),
                            [](const timed& a, const timed& b) { return a.m_per_s < b.m_per_s; });
    // The geometric mean lies at the same ratio from both ends: 0.1 and 0.4 m/s split at 0.2.
    const double middle = std::sqrt(slowest->m_per_s * fastest->m_per_s);
    double slow_speed = 0, slow_counts = 0, fast_speed = 0, fast_counts = 0;
    for (const timed& r : runs) {
        const bool fast = r.m_per_s > middle;
        (fast ? fast_speed : slow_speed) += r.m_per_s;
        (fast ? fast_counts : slow_counts) += r.counts;
        ++(fast ? f.fast_strokes : f.slow_strokes);
    }
    if (f.slow_strokes == 0 || f.fast_strokes == 0)
        return f;
    f.slow_m_per_s = slow_speed / f.slow_strokes;
    f.fast_m_per_s = fast_speed / f.fast_strokes;
    const double slow_mean = slow_counts / f.slow_strokes, fast_mean = fast_counts / f.fast_strokes;
    // Leaves the speeds and stroke counts filled in although measured stays false, so callers must
    // check measured before using percent.
    if (f.fast_m_per_s < acceleration_figures::speed_ratio * f.slow_m_per_s || slow_mean <= 0)
        return f;
    f.measured = true;
    // Means of 1000 counts slow and 1050 fast give 5 percent; fewer counts on fast strokes give a
    // negative figure.
    f.percent = 100.0 * (fast_mean - slow_mean) / slow_mean;
    return f;
}

cpi_figures cpi_of(const std::vector<stroke>& strokes, double travel_mm) {
    cpi_figures f;
    if (travel_mm <= 0)
        return f;
    std::vector<double> x, y;
    for (const stroke& s : strokes) {
        // Each stroke counts for the axis it moved further on, and a tie goes to x. 1600 counts
        // over 50.8 mm, which is 2 inches, give 800 CPI.
        const double ax = std::fabs(static_cast<double>(s.dx)),
                     ay = std::fabs(static_cast<double>(s.dy));
        (ax >= ay ? x : y).push_back(std::max(ax, ay) / (travel_mm / mm_per_inch));
    }
    // An axis without strokes keeps the defaults. The spread is the full range against the mean:
    // 790 and 810 give 20 / 800 = 2.5 percent.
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
