/*
 * Follows each key from press to release and measures how long it was held, along with the gaps
 * between reports while something is held. Every packet that is not skipped first closes the gap
 * since the previous one, then changes the key's state. The held count must therefore still be the
 * one from before the packet when the gap is judged. Medians are worked out only on request, from
 * samples capped in number.
 */
#include "features/timing/key_timing.h"

#include "features/keyboard/key_table.h"

#include <algorithm>

namespace {

// Taken by value because nth_element reorders it. An even count gives the upper of the two middle
// values: 10, 20, 30, 40 gives 30.
std::uint32_t median_of(std::vector<std::uint32_t> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

void key_timing::on_key(const key_packet& k, std::uint64_t time_us) {
    if (is_pause_tail(k))
        return;
    // The report before this one came while a key was held: that is the keyboard's interval.
    if (held_ > 0 && time_us != 0 && last_report_us_ != 0 && time_us >= last_report_us_) {
        const auto gap = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(time_us - last_report_us_, UINT32_MAX));
        if (held_intervals_.size() < kept_samples)
            held_intervals_.push_back(gap);
        held_longest_us_ = std::max(held_longest_us_, gap);
    }
    // An unstamped key (time 0) leaves no start for the next interval.
    last_report_us_ = time_us;
    // The first packet of a key creates its entry, even when that packet is a release.
    key_state& s = keys_[scan_code_of(k)];
    if (key_message::is_down(k.message)) {
        if (s.down)
            return; // auto-repeat: the key is still held
        s.down = true;
        s.down_us = time_us;
        ++s.presses;
        most_held_ = std::max(most_held_, ++held_);
        return;
    }
    // A release without a press leaves held_ alone, so the count of held keys cannot fall below
    // zero.
    if (!s.down) {
        ++lost_presses_;
        return;
    }
    s.down = false;
    --held_;
    if (time_us != 0 && s.down_us != 0 && time_us >= s.down_us && s.holds.size() < kept_samples)
        s.holds.push_back(
            static_cast<std::uint32_t>(std::min<std::uint64_t>(time_us - s.down_us, UINT32_MAX)));
}

std::map<std::uint32_t, key_hold_figures> key_timing::keys() const {
    std::map<std::uint32_t, key_hold_figures> out;
    for (const auto& [code, s] : keys_) {
        // Such a key was only ever seen released; it counts as a lost press and has no figures of
        // its own.
        if (s.presses == 0)
            continue;
        key_hold_figures& f = out[code];
        f.presses = s.presses;
        if (s.holds.empty())
            continue;
        const auto [low, high] = std::minmax_element(s.holds.begin(), s.holds.end());
        f.shortest_us = *low;
        f.longest_us = *high;
        f.median_us = median_of(s.holds);
    }
    return out;
}

std::uint32_t key_timing::held_interval_median_us() const {
    return median_of(held_intervals_);
}
