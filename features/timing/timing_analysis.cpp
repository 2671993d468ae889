/*
 * Turns raw mouse and key packets into report intervals, movement data and counts of switch
 * faults. Each packet enters through `on_packet`: a mouse report leaves its interval in the ring,
 * then feeds the motion analysis, the button states and the wheel steps; a key goes through the
 * same press and release logic as a button. The fault counters grow as packets arrive, while
 * `figures` works out rate, median and spread from the ring when asked. The version number rises
 * with each packet and each reset, which is how a reader knows that its cached figures are stale.
 */
#include "features/timing/timing_analysis.h"

#include "config/ini_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// `std::abs` of the smallest 32-bit value overflows, so that one value is answered with the
// largest int instead.
int magnitude(std::int32_t v) {
    return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<int>::max()
                                                         : std::abs(v);
}

// The nearest-rank percentile, by selection rather than a full sort: the page recomputes it
// four times a second over up to 131072 intervals.
double percentile(std::vector<std::uint32_t>& values, double p) {
    // Of 10 values, p = 1 gives 0.1, rounded up to rank 1 (index 0), and p = 99 gives 9.9, rank 10
    // (index 9). The values must not be empty, and their order is changed.
    const auto rank =
        static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(
                                         std::clamp<std::size_t>(rank, 1, values.size()) - 1);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

double median(std::vector<std::uint32_t>& values) {
    const std::size_t n = values.size();
    // After the selection nothing before the upper middle is larger than it, so for an even count
    // the largest of that part is the other middle: 10, 20, 30, 40 gives 30 and 20, hence 25. The
    // values must not be empty.
    const auto upper = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), upper, values.end());
    if (n % 2)
        return *upper;
    const auto lower = std::max_element(values.begin(), upper);
    return (static_cast<double>(*lower) + *upper) / 2.0;
}

} // namespace

switch_settings switch_settings_from(const ini_file& config, const std::string& file_name,
                                     std::vector<std::string>& problems) {
    switch_settings s;
    s.chatter_ms =
        config.get_checked_int("timing", "chatter_ms", s.chatter_ms, 1, 1000, file_name, problems);
    s.wheel_bounce_ms = config.get_checked_int("timing", "wheel_bounce_ms", s.wheel_bounce_ms, 1,
                                               1000, file_name, problems);
    s.pause_ms =
        config.get_checked_int("timing", "pause_ms", s.pause_ms, 0, 10000, file_name, problems);
    return s;
}

void timing_analysis::reset() {
    const switch_settings keep = settings_;
    // The version has to outlive the assignment below, which would set it back to 0: a reader that
    // cached figures under a low number could then take old figures for current ones.
    const std::uint64_t version = version_;
    *this = timing_analysis(keep);
    version_ = version + 1;
}

bool timing_analysis::any_fault() const {
    // Pauses, unstamped packets and lost tracking do not count as faults here.
    const bool chatter = std::any_of(buttons_.begin(), buttons_.end(),
                                     [](const switch_state& s) { return s.chatter > 0; });
    const sensor_faults& sensor = motion_.faults();
    return chatter || wheel_bounces_ > 0 || lost_ > 0 || !key_chatter_.empty() ||
           sensor.jumps > 0 || sensor.reversals > 0 || sensor.empty_reports > 0 ||
           motion_.data_path().limit > 0;
}

// Packets without a device time stamp (time_us 0) are counted and never judged: no interval
// ends or starts at them, and no press or release of theirs makes chatter.
void timing_analysis::on_packet(const raw_packet& p) {
    ++version_;
    if (const auto* m = std::get_if<mouse_packet>(&p.data))
        on_mouse(*m, p.time_us);
    else if (const auto* k = std::get_if<key_packet>(&p.data))
        on_key(*k, p.time_us);
    else if (const auto* l = std::get_if<reports_lost>(&p.data))
        lost_ += l->count;
}

const std::vector<std::uint32_t>& timing_analysis::key_chatter_intervals(std::uint32_t code) const {
    // An unknown key gets a reference to this shared empty list, so asking never adds an entry to
    // the map.
    static const std::vector<std::uint32_t> none;
    const auto k = keys_.find(code);
    return k == keys_.end() ? none : k->second.chatter_us;
}

bool timing_analysis::press(switch_state& s, std::uint64_t time_us) const {
    // The order of the two stamps is tested before the unsigned subtraction, which would wrap
    // otherwise. At 15 ms a press 14999 us after its release is chatter and one at 15000 us is
    // not.
    const bool chatter =
        !s.down && s.released && time_us != 0 && s.released_us != 0 && time_us >= s.released_us &&
        time_us - s.released_us < static_cast<std::uint64_t>(settings_.chatter_ms) * 1000u;
    if (chatter) {
        const auto gap = static_cast<std::uint32_t>(time_us - s.released_us);
        // A shortest gap of 0 stands for none yet, so the first chatter sets it without a
        // comparison.
        s.shortest_chatter_us = s.chatter == 0 ? gap : std::min(s.shortest_chatter_us, gap);
        if (s.chatter_us.size() < kept_intervals)
            s.chatter_us.push_back(gap);
        ++s.chatter;
    }
    s.down = true;
    return chatter;
}

void timing_analysis::release(switch_state& s, std::uint64_t time_us) const {
    s.down = false;
    s.released = true;
    // An unstamped release stores 0 here, and the press after it is then not judged.
    s.released_us = time_us;
}

void timing_analysis::on_mouse(const mouse_packet& m, std::uint64_t time_us) {
    if (m.device == 0)
        return;
    ++reports_;
    if (time_us != 0) {
        // A stamp earlier than the last one gives no interval but still becomes the start of the
        // next.
        if (last_report_us_ != 0 && time_us >= last_report_us_) {
            const std::uint64_t gap = time_us - last_report_us_;
            // A gap beyond 32 bits, about 71 minutes, is stored as the largest value.
            ring_[next_] = {time_us,
                            static_cast<std::uint32_t>(std::min<std::uint64_t>(gap, UINT32_MAX)),
                            m.dx, m.dy};
            // Once the ring is full, `next_` is also its oldest record. `stored_` goes on counting
            // past the capacity, so readers take the smaller of the two.
            next_ = (next_ + 1) % ring_capacity;
            ++stored_;
        }
        last_report_us_ = time_us;
    } else {
        last_report_us_ = 0; // the next interval would span reports of unknown times
        ++unstamped_;
    }
    largest_move_ = std::max({largest_move_, magnitude(m.dx), magnitude(m.dy)});
    motion_.on_report(m, time_us);
    for (int b = 0; b < button_count; ++b) {
        switch_state& s = buttons_[static_cast<std::size_t>(b)];
        if (m.button_flags & button_at(b).down)
            press(s, time_us);
        if (m.button_flags & button_at(b).up)
            release(s, time_us);
    }
    if (m.button_flags & mouse_flag::wheel)
        for (int n = wheel_.add(m.wheel_data); n != 0; n -= n > 0 ? 1 : -1)
            on_wheel_step(n > 0 ? 1 : -1, time_us);
}

// A step is bounce when it goes against the step before and the step after, which agree, and
// all three fall within the bounce window of each other:
//   +1 +1 -1 +1  within 30 ms: the -1 is one bounce.
void timing_analysis::on_wheel_step(int sign, std::uint64_t time_us) {
    // The middle step is judged when its successor arrives, so a bounce is counted one step late.
    // Steps + - + - within the window count two, one at the third step and one at the fourth.
    const std::uint64_t window = static_cast<std::uint64_t>(settings_.wheel_bounce_ms) * 1000u;
    const wheel_step a = before_last_, b = last_;
    // Steps without a device time stamp are never judged, as presses are not.
    if (a.sign != 0 && b.sign != 0 && a.sign == sign && b.sign == -sign && time_us != 0 &&
        a.time_us != 0 && time_us >= a.time_us && time_us - a.time_us <= window)
        ++wheel_bounces_;
    before_last_ = last_;
    last_ = {sign, time_us};
}

void timing_analysis::on_key(const key_packet& k, std::uint64_t time_us) {
    if (is_pause_tail(k))
        return;
    if (time_us == 0 && k.device != 0)
        ++unstamped_;
    key_timing_.on_key(k, time_us);
    const std::uint32_t code = scan_code_of(k);
    switch_state& s = keys_[code];
    if (key_message::is_down(k.message)) {
        // Auto-repeat comes without a release in between: `press` sees the key still down.
        if (press(s, time_us)) {
            // An entry appears here at a key's first chatter, so an empty map means no key
            // chattered, as `any_fault` assumes.
            ++key_chatter_[code];
            ++key_chatter_total_;
            last_chattering_key_ = code;
        }
    } else {
        release(s, time_us);
    }
}

interval_figures timing_analysis::figures() const {
    interval_figures f;
    f.reports = reports_;
    f.lost = lost_;
    f.unstamped = unstamped_;
    f.largest_move = largest_move_;
    std::vector<std::uint32_t> intervals;
    intervals.reserve(std::min(stored_, ring_capacity));
    for_each_interval(
        [&](std::uint64_t, std::uint32_t interval) { intervals.push_back(interval); });
    f.intervals = intervals.size();
    if (intervals.empty())
        return f;
    f.longest_gap_us = *std::max_element(intervals.begin(), intervals.end());
    // Pauses by the median of all intervals (steady reporting is most of them), then every
    // figure of the intervals that are left.
    std::vector<std::uint32_t> copy = intervals;
    const auto limit = pause_rule{settings_.pause_ms}.limit_us(median(copy));
    f.pause_limit_us = static_cast<double>(limit);
    // An interval equal to the limit stays with the steady ones.
    const auto paused = std::partition(intervals.begin(), intervals.end(),
                                       [limit](std::uint32_t i) { return i <= limit; });
    f.pauses = static_cast<std::size_t>(intervals.end() - paused);
    for (auto p = paused; p != intervals.end(); ++p)
        f.pause_total_us += *p;
    intervals.erase(paused, intervals.end());
    // A set pause shorter than the usual interval, such as 1 ms for a mouse reporting every 8 ms,
    // can make everything a pause; the steady figures then stay 0.
    if (intervals.empty())
        return f;
    double sum = 0;
    for (const std::uint32_t i : intervals)
        sum += i;
    const double mean = sum / static_cast<double>(intervals.size());
    double squares = 0;
    for (const std::uint32_t i : intervals)
        squares += (i - mean) * (i - mean);
    f.stddev_us = std::sqrt(squares / static_cast<double>(intervals.size()));
    // 1000 steady intervals adding up to 1000000 us give 1000 Hz; a sum of 0, from equal stamps,
    // gives 0 instead of a division by zero.
    f.mean_rate_hz = sum > 0 ? static_cast<double>(intervals.size()) * 1e6 / sum : 0;
    f.median_us = median(intervals);
    f.p1_us = percentile(intervals, 1);
    f.p99_us = percentile(intervals, 99);
    return f;
}
