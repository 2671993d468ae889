#include "features/line/unit_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

constexpr std::uint64_t second_us = 1'000'000;
// Movement stops between strokes; a longer silence starts a new run of reports.
constexpr std::uint64_t run_gap_us = 100'000;
constexpr std::uint64_t sample_every_us = 100'000;
// Ten hours of samples; a unit is never tested that long.
constexpr std::size_t max_rate_samples = 360'000;

int key_count(const key_table& keys) {
    return std::clamp(keys.key_count, 0, key_table::capacity);
}

std::string hex_code(int code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
    return text;
}

// "key F12", or with the code where the picture has two keys of the name ("key Shift 0x36").
std::string key_item_name(const key_table& keys, int index) {
    const key_record& k = keys.keys[static_cast<std::size_t>(index)];
    const int same =
        static_cast<int>(std::count_if(keys.keys.begin(), keys.keys.begin() + key_count(keys),
                                       [&](const key_record& r) { return r.name == k.name; }));
    return "key " + k.name + (same > 1 ? " " + hex_code(k.code) : "");
}

// The places in the key table a plan's word stands for.
std::vector<int> keys_named(const key_table& keys, const std::string& word) {
    std::vector<int> out;
    const bool by_code = word.starts_with("0x") || word.starts_with("0X");
    const int code = by_code ? static_cast<int>(std::stoul(word.substr(2), nullptr, 16)) : 0;
    for (int i = 0; i < key_count(keys); ++i) {
        const key_record& r = keys.keys[static_cast<std::size_t>(i)];
        if (by_code ? r.code == code : r.name == word)
            out.push_back(i);
    }
    return out;
}

std::vector<int> planned_keys(const test_plan& plan, const key_table& keys) {
    std::vector<int> out;
    if (plan.all_keys)
        for (int i = 0; i < key_count(keys); ++i)
            out.push_back(i);
    for (const test_plan::key_word& w : plan.keys)
        for (int i : keys_named(keys, w.word))
            if (std::find(out.begin(), out.end(), i) == out.end())
                out.push_back(i);
    return out;
}

int median_of(std::vector<int> v) {
    if (v.empty())
        return 0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

} // namespace

bool plan_keys_known(const test_plan& plan, const key_table& keys, const std::string& file_name,
                     std::string& error) {
    if (plan.all_keys && key_count(keys) == 0) {
        error = file_name + ": 'keys = all' needs the keyboard picture (keyboard.ini)";
        return false;
    }
    for (const test_plan::key_word& w : plan.keys)
        if (keys_named(keys, w.word).empty()) {
            error = file_name + " line " + std::to_string(w.line) + ": no key '" + w.word +
                    "' in keyboard.ini";
            return false;
        }
    return true;
}

unit_check::unit_check(const test_plan* plan, const key_table& keys)
    : plan_(plan), keys_(keys), key_down_(static_cast<std::size_t>(key_count(keys))) {
    if (!plan)
        return;
    for (int b = 0; b < button_count; ++b)
        if (plan->buttons[static_cast<std::size_t>(b)])
            items_.push_back({plan_item::kind::button, button_at(b).plan_word, b});
    const struct {
        plan_item::kind what;
        const char* name;
        int needed;
    } steps[] = {{plan_item::kind::wheel_up, "wheel up", plan->wheel_up},
                 {plan_item::kind::wheel_down, "wheel down", plan->wheel_down},
                 {plan_item::kind::tilt_left, "tilt left", plan->tilt_left},
                 {plan_item::kind::tilt_right, "tilt right", plan->tilt_right},
                 {plan_item::kind::report_rate, "report rate", plan->min_report_rate}};
    for (const auto& s : steps)
        if (s.needed > 0)
            items_.push_back({s.what, s.name, 0, s.needed});
    for (int i : planned_keys(*plan, keys))
        items_.push_back({plan_item::kind::key, key_item_name(keys, i), i});
}

void unit_check::on_packet(const raw_packet& packet) {
    if (const auto* m = std::get_if<mouse_packet>(&packet.data)) {
        if (m->device != 0)
            on_mouse(*m, packet.time_us ? packet.time_us : packet.time_ms * std::uint64_t{1000});
    } else if (const auto* k = std::get_if<key_packet>(&packet.data)) {
        on_key(*k);
    }
}

void unit_check::set_seen(plan_item& item, int seen) {
    const bool was = item.passed();
    item.seen = seen;
    if (item.passed() != was)
        ++version_;
}

void unit_check::add_steps(plan_item::kind what, int steps) {
    int& count = what == plan_item::kind::wheel_up     ? counts_.wheel_up
                 : what == plan_item::kind::wheel_down ? counts_.wheel_down
                 : what == plan_item::kind::tilt_left  ? counts_.tilt_left
                                                       : counts_.tilt_right;
    count += steps;
    for (plan_item& item : items_)
        if (item.what == what)
            set_seen(item, count);
}

void unit_check::on_mouse(const mouse_packet& m, std::uint64_t time_us) {
    active_ = true;
    for (int b = 0; b < button_count; ++b) {
        const auto down = button_at(b).down, up = button_at(b).up;
        bool& held = button_down_[static_cast<std::size_t>(b)];
        if (m.button_flags & down) {
            held = true;
            ++counts_.presses[static_cast<std::size_t>(b)];
        }
        // Pressed and released: a switch that never lets go is a fault the plan must catch.
        if ((m.button_flags & up) && held) {
            held = false;
            for (plan_item& item : items_)
                if (item.what == plan_item::kind::button && item.index == b)
                    set_seen(item, 1);
        }
    }
    if ((m.button_flags & mouse_flag::wheel) && m.wheel_data != 0)
        add_steps(m.wheel_data > 0 ? plan_item::kind::wheel_up : plan_item::kind::wheel_down,
                  std::max(1, std::abs(m.wheel_data) / 120));
    if ((m.button_flags & mouse_flag::hwheel) && m.hwheel_data != 0)
        on_tilt(m.hwheel_data > 0 ? std::max(1, m.hwheel_data / 120)
                                  : std::min(-1, m.hwheel_data / 120));
    measure_rate(time_us);
}

void unit_check::on_tilt(int notches) {
    active_ = true;
    if (notches != 0)
        add_steps(notches > 0 ? plan_item::kind::tilt_right : plan_item::kind::tilt_left,
                  std::abs(notches));
}

void unit_check::measure_rate(std::uint64_t time_us) {
    if (time_us < last_report_us_)
        return; // a clock that went back says nothing about the rate
    if (last_report_us_ == 0 || time_us - last_report_us_ > run_gap_us)
        run_start_us_ = time_us;
    last_report_us_ = time_us;
    last_second_.push_back(time_us);
    while (time_us - last_second_.front() >= second_us)
        last_second_.pop_front();
    // Only a second wholly inside one run of reports says what the mouse can do.
    if (time_us - run_start_us_ < second_us || time_us - last_sample_us_ < sample_every_us)
        return;
    last_sample_us_ = time_us;
    const int rate = static_cast<int>(last_second_.size());
    if (rate_samples_.size() < max_rate_samples)
        rate_samples_.push_back(rate);
    if (rate > counts_.peak_rate) {
        counts_.peak_rate = rate;
        for (plan_item& item : items_)
            if (item.what == plan_item::kind::report_rate)
                set_seen(item, rate);
    }
}

void unit_check::on_key(const key_packet& k) {
    if (is_pause_tail(k))
        return;
    active_ = true;
    const int code = static_cast<int>(scan_code_of(k));
    if (key_message::is_down(k.message))
        ++counts_.keys_pressed;
    for (int i = 0; i < key_count(keys_); ++i) {
        if (keys_.keys[static_cast<std::size_t>(i)].code != code)
            continue;
        std::vector<bool>::reference held = key_down_[static_cast<std::size_t>(i)];
        if (key_message::is_down(k.message)) {
            held = true;
        } else if (key_message::is_up(k.message) && held) {
            held = false;
            for (plan_item& item : items_)
                if (item.what == plan_item::kind::key && item.index == i)
                    set_seen(item, 1);
        }
    }
}

void unit_check::carry_faults(const timing_analysis& timing) {
    const unit_figures now = figures(timing);
    carried_.button_chatter = now.button_chatter;
    carried_.key_chatter = now.key_chatter;
    carried_.wheel_bounces = now.wheel_bounces;
    carried_.lost = now.lost;
}

unit_figures unit_check::figures(const timing_analysis& timing) const {
    unit_figures f = counts_;
    f.median_rate = median_of(rate_samples_);
    f.button_chatter = carried_.button_chatter;
    for (int b = 0; b < button_count; ++b)
        f.button_chatter += timing.button_chatter(b);
    f.key_chatter = carried_.key_chatter + timing.key_chatter_total();
    f.wheel_bounces = carried_.wheel_bounces + timing.wheel_bounces();
    f.lost = carried_.lost + timing.figures().lost;
    return f;
}

std::string unit_check::missing_text() const {
    std::string out;
    for (const plan_item& item : items_)
        if (!item.passed())
            out += (out.empty() ? "" : ", ") + item.name;
    return out;
}

bool unit_check::button_passed(int raw_button) const {
    return std::any_of(items_.begin(), items_.end(), [&](const plan_item& i) {
        return i.what == plan_item::kind::button && i.index == raw_button && i.passed();
    });
}

bool unit_check::key_passed(int key_index) const {
    return std::any_of(items_.begin(), items_.end(), [&](const plan_item& i) {
        return i.what == plan_item::kind::key && i.index == key_index && i.passed();
    });
}

std::vector<std::string> unit_check::failures(const timing_analysis& timing) const {
    std::vector<std::string> out;
    const unit_figures f = figures(timing);
    const int allowed_chatter = plan_ ? plan_->chatter_allowed : 0;
    const int chatter = f.button_chatter + f.key_chatter + f.wheel_bounces;
    if (chatter > allowed_chatter)
        out.push_back("chatter " + std::to_string(chatter));
    const std::uint64_t allowed_lost = plan_ ? static_cast<std::uint64_t>(plan_->lost_allowed) : 0;
    if (f.lost > allowed_lost)
        out.push_back("lost reports " + std::to_string(f.lost));
    for (const plan_item& item : items_)
        if (item.what == plan_item::kind::report_rate && !item.passed())
            out.push_back(f.peak_rate == 0 ? "report rate not measured"
                                           : "report rate " + std::to_string(f.peak_rate) +
                                                 " below " + std::to_string(item.needed));
    std::string missing;
    for (const plan_item& item : items_)
        if (!item.passed() && item.what != plan_item::kind::report_rate)
            missing += (missing.empty() ? "" : ", ") + item.name;
    if (!missing.empty())
        out.push_back("missing: " + missing);
    return out;
}
