/*
 * Judges a mouse or keyboard against a test plan: it turns the plan into a list of items, fills
 * them from incoming packets, and reports what is missing and what is faulty. The constructor
 * builds the list; on_packet then routes mouse reports to buttons, wheel, rate and strokes, and
 * key messages to the key table, with set_seen recording progress on the items. Chatter, lost
 * reports and sensor faults are read from a timing_analysis passed in by the caller, and
 * carry_faults has to take them over before that analysis is reset. Snapshots taken before a left
 * or right press and before Alt let withdraw undo the action that ended the test. The plan is held
 * by pointer, so it must outlive the object, and it may be null.
 */
#include "features/line/unit_check.h"

#include "common/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>

namespace {

constexpr std::uint64_t second_us = 1'000'000;
// Movement stops between strokes; a longer silence starts a new run of reports.
constexpr std::uint64_t run_gap_us = 100'000;
// At most ten samples a second, so ten hours give 10 * 3600 * 10 = 360,000, the cap below.
constexpr std::uint64_t sample_every_us = 100'000;
// Ten hours of samples; a unit is never tested that long.
constexpr std::size_t max_rate_samples = 360'000;

// The loops over the table go through this count, so a key_count that is negative or above the
// capacity cannot lead them outside the array.
int key_count(const key_table& keys) {
    return std::clamp(keys.key_count, 0, key_table::capacity);
}

std::string hex_code(int code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(code));
    return text;
}

// Scan codes of the numeric keypad: 0x37 is its multiply key, 0x47 to 0x53 its digit block with
// minus, plus and the decimal point, and 0xE035 its divide key. The separate arrow and navigation
// keys carry the 0xE0 prefix (0xE047 and so on) and therefore do not match.
bool is_keypad_code(int code) {
    return code == 0x37 || (code >= 0x47 && code <= 0x53) || code == 0xE035;
}

// The places in the key table a plan's word stands for.
std::vector<int> keys_named(const key_table& keys, const std::string& word) {
    std::vector<int> out;
    // The prefix decides how the word is read: "0x1C" is compared with the codes, anything else
    // with the names, exactly and with case. A name shared by several keys returns all their
    // places, so such a word asks for each of those keys; a code picks out one of them.
    const bool by_code = word.starts_with("0x") || word.starts_with("0X");
    const int code = by_code ? static_cast<int>(std::stoul(word.substr(2), nullptr, 16)) : 0;
    for (int i = 0; i < key_count(keys); ++i) {
        const key_record& r = keys.keys[static_cast<std::size_t>(i)];
        if (by_code ? r.code == code : r.name == word)
            out.push_back(i);
    }
    return out;
}

// Places come out once each, even when two words name the same key. With all_keys the whole table
// is in the list first, so the words add nothing to it.
std::vector<int> planned_keys(const unit_plan& plan, const key_table& keys) {
    std::vector<int> out;
    if (plan.all_keys)
        for (int i = 0; i < key_count(keys); ++i)
            out.push_back(i);
    for (const unit_plan::key_word& w : plan.keys)
        for (int i : keys_named(keys, w.word))
            if (std::find(out.begin(), out.end(), i) == out.end())
                out.push_back(i);
    return out;
}

// Takes a copy because nth_element reorders its input. With an even count the upper of the two
// middle values is returned: 500, 980, 990, 1000 has index 4 / 2 = 2 and gives 990. No samples
// give 0.
int median_of(std::vector<int> v) {
    if (v.empty())
        return 0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// The tolerance as the plan writes it: "5", "2.5".
std::string tolerance_text(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", percent);
    return text;
}

} // namespace

namespace {

// What tells a key from another of the same name: the keypad, or its side; nothing for a key
// of the main block.
std::optional<std::string> qualified_name(const key_record& k) {
    switch (k.code) {
    case 0xE01C:
        return k.name + " (keypad)";
    case 0x36:
    case 0xE01D:
    case 0xE038:
    case 0xE05C:
        return k.name + " (right)";
    case 0x2A:
    case 0x1D:
    case 0x38:
    case 0xE05B:
        return k.name + " (left)";
    default:
        return is_keypad_code(k.code) ? std::optional("Keypad " + k.name) : std::nullopt;
    }
}

} // namespace

// A name is qualified just when the table holds it more than once. With "Enter" at 0x1C and
// 0xE01C, the first stays "Enter", as it is the one unqualified key of that name, and the second
// becomes "Enter (keypad)". Two main block keys of one name at 0x2B and 0x56 get " 0x2B" and "
// 0x56" appended. The index must lie inside the table; it is not checked here.
std::string key_cap_name(const key_table& keys, int index) {
    const key_record& k = keys.keys[static_cast<std::size_t>(index)];
    const auto begin = keys.keys.begin(), end = keys.keys.begin() + key_count(keys);
    const auto same = [&](const key_record& r) { return r.name == k.name; };
    if (std::count_if(begin, end, same) <= 1)
        return k.name;
    if (auto q = qualified_name(k))
        return *q;
    // Several keys of the main block with one name: only the code tells them apart.
    const auto plain = std::count_if(
        begin, end, [&](const key_record& r) { return same(r) && !qualified_name(r); });
    return plain <= 1 ? k.name : k.name + " " + hex_code(k.code);
}

// Has to run before a unit_check is built from the plan, because planned_keys passes silently over
// a word that matches no key, and the unit would then not be asked for it. It stops at the first
// problem and writes error only when it returns false.
bool plan_keys_known(const test_plan& plan, const key_table& keys, const std::string& file_name,
                     std::string& error) {
    const bool wants_all = plan.general.items.all_keys ||
                           std::any_of(plan.products.begin(), plan.products.end(),
                                       [](const auto& p) { return p.second.items.all_keys; });
    // With an empty table "all" would yield no key items at all, and the keyboard would have
    // nothing to fail.
    if (wants_all && key_count(keys) == 0) {
        error = file_name + ": 'keys = all' needs the keyboard picture (keyboard.ini)";
        return false;
    }
    for (const unit_plan::key_word& w : plan.key_words())
        if (keys_named(keys, w.word).empty()) {
            error = file_name + " line " + std::to_string(w.line) + ": no key '" + w.word +
                    "' in keyboard.ini";
            return false;
        }
    return true;
}

unit_check::unit_check(const unit_plan* plan, const key_table& keys)
    : plan_(plan), keys_(keys), key_down_(static_cast<std::size_t>(key_count(keys))) {
    // The items must exist before the first snapshot, which stores one seen value for each of
    // them. Both restore points then start at the untouched state, so a withdraw that comes before
    // any press finds something valid.
    build_items();
    before_pointer_action_ = before_alt_ = snapshot();
}

// Adds an item for what the plan asks and nothing else; without a plan the list stays empty. A
// button or key item keeps its button number or table place as index, which on_mouse and on_key
// later match against.
void unit_check::build_items() {
    if (!plan_)
        return;
    const unit_plan& plan = *plan_;
    for (int b = 0; b < button_count; ++b)
        if (plan.buttons[static_cast<std::size_t>(b)])
            items_.push_back({plan_item::kind::button, button_at(b).plan_word, b});
    const struct {
        plan_item::kind what;
        const char* name;
        int needed;
    } steps[] = {{plan_item::kind::wheel_up, "wheel up", plan.wheel_up},
                 {plan_item::kind::wheel_down, "wheel down", plan.wheel_down},
                 {plan_item::kind::tilt_left, "tilt left", plan.tilt_left},
                 {plan_item::kind::tilt_right, "tilt right", plan.tilt_right},
                 {plan_item::kind::report_rate, "report rate", plan.min_report_rate}};
    for (const auto& s : steps)
        if (s.needed > 0)
            items_.push_back({s.what, s.name, 0, s.needed});
    // Acceleration and jitter are computed from the same strokes as the CPI, so they can be asked
    // for only where a CPI and a travel are given. A negative limit means the plan does not ask; 0
    // is a real limit and creates the item.
    if (plan.cpi > 0 && plan.travel_mm > 0) {
        items_.push_back({plan_item::kind::cpi, "cpi", 0, plan.cpi_strokes});
        if (plan.acceleration_max_percent >= 0)
            items_.push_back({plan_item::kind::acceleration, "acceleration"});
        if (plan.jitter_max_um >= 0)
            items_.push_back({plan_item::kind::jitter, "path jitter"});
    }
    for (int i : planned_keys(plan, keys_))
        items_.push_back({plan_item::kind::key, "key " + key_cap_name(keys_, i), i});
}

void unit_check::add_kinds(bool mouse, bool keyboard) {
    // The set of judged items depends on these two flags, so a newly known kind changes what is
    // shown and raises the version. Repeating a known kind changes nothing, and a kind is not
    // taken away here.
    if ((mouse && !mouse_) || (keyboard && !keyboard_))
        ++version_;
    mouse_ = mouse_ || mouse;
    keyboard_ = keyboard_ || keyboard;
}

// Before the unit says what it is, every item is shown as missing.
bool unit_check::judged(const plan_item& item) const {
    if (!mouse_ && !keyboard_)
        return true;
    return item.for_keyboard() ? keyboard_ : mouse_;
}

// Mouse packets without a device are dropped. The microsecond stamp is preferred; if it is 0, the
// milliseconds are scaled, so 1500 ms becomes 1,500,000 us, multiplied in 64 bits to avoid
// overflow. When both are 0 the time stays 0, which on_mouse takes as no time for its strokes and
// rests.
void unit_check::on_packet(const raw_packet& packet) {
    if (const auto* m = std::get_if<mouse_packet>(&packet.data)) {
        if (m->device != 0)
            on_mouse(*m, packet.time_us ? packet.time_us : packet.time_ms * std::uint64_t{1000});
    } else if (const auto* k = std::get_if<key_packet>(&packet.data)) {
        on_key(*k);
    }
}

// The version rises when the item starts or stops passing, and also on each change of a counted
// item that had not passed yet, so its progress is visible. Further counts on an item that has
// passed and still passes leave the version alone. The old state must be read before seen is
// overwritten.
void unit_check::set_seen(plan_item& item, int seen) {
    const bool was = item.passed();
    const int before = item.seen;
    item.seen = seen;
    if (item.passed() != was || (item.needed > 1 && before != seen && !was))
        ++version_;
}

// The total is kept even if the plan has no item for this direction. Items receive the running
// total, not the increment. Any kind other than the three named below is counted as tilt right, so
// callers must pass a wheel or tilt kind.
void unit_check::add_steps(plan_item::kind what, int steps) {
    tested_ = true;
    int& count = what == plan_item::kind::wheel_up     ? counts_.wheel_up
                 : what == plan_item::kind::wheel_down ? counts_.wheel_down
                 : what == plan_item::kind::tilt_left  ? counts_.tilt_left
                                                       : counts_.tilt_right;
    count += steps;
    for (plan_item& item : items_)
        if (item.what == what)
            set_seen(item, count);
}

// Seen values are stored in item order, and restore matches them by position. Strokes, rate
// samples and the known unit kinds are left out, as a withdrawn action does not undo them.
unit_check::counted unit_check::snapshot() const {
    counted c;
    c.counts = counts_;
    for (const plan_item& item : items_)
        c.seen.push_back(item.seen);
    c.button_down = button_down_;
    c.key_down = key_down_;
    c.tested = tested_;
    return c;
}

void unit_check::restore(const counted& c) {
    // The peak rate comes from movement, not from the withdrawn action, so the present one is put
    // back over the older value in the snapshot.
    const unit_figures rates = counts_;
    counts_ = c.counts;
    counts_.peak_rate = rates.peak_rate;
    // Strokes are movement: one that the ending action happened to close stays.
    for (std::size_t i = 0; i < items_.size() && i < c.seen.size(); ++i)
        if (!items_[i].measured_by_motion())
            set_seen(items_[i], c.seen[i]);
    button_down_ = c.button_down;
    key_down_ = c.key_down;
    // The strokes in jig_ survive the restore, so a unit that has been measured counts as tested
    // even if the snapshot is older than its first stroke.
    tested_ = c.tested || !jig_.empty();
}

// Alt+F4 goes back to the state before the Alt press; any other ending goes back to the state
// before the last left or right press made while neither was held.
void unit_check::withdraw(ending action) {
    restore(action == ending::alt_f4 ? before_alt_ : before_pointer_action_);
}

void unit_check::on_mouse(const mouse_packet& m, std::uint64_t time_us) {
    mouse_ = true;
    // A stroke that ended in a rest is over before this report: the chord's press, which is
    // taken back, must not take the stroke with it.
    if (time_us != 0)
        on_time(time_us);
    // The chord and a click on Quit both begin with a left or right press while neither is
    // held: what the unit was before it can be restored.
    const std::uint16_t left_right = mouse_flag::left_down | mouse_flag::right_down;
    // Taken before the loop below counts the press. When the right button joins a left one that is
    // still held, no new snapshot is made, so withdrawing the chord removes both presses.
    if ((m.button_flags & left_right) && !button_down_[0] && !button_down_[1])
        before_pointer_action_ = snapshot();
    for (int b = 0; b < button_count; ++b) {
        bool& held = button_down_[static_cast<std::size_t>(b)];
        // Down is handled before up, so a report carrying both flags for one button counts as a
        // full click. A release whose press was not seen passes nothing.
        if (m.button_flags & button_at(b).down) {
            held = true;
            tested_ = true;
            ++counts_.presses[static_cast<std::size_t>(b)];
        }
        // Pressed and released: a switch that never lets go is a fault the plan must catch.
        if ((m.button_flags & button_at(b).up) && held) {
            held = false;
            for (plan_item& item : items_)
                if (item.what == plan_item::kind::button && item.index == b)
                    set_seen(item, 1);
        }
    }
    if (m.button_flags & mouse_flag::wheel)
        if (const int notches = wheel_.add(m.wheel_data); notches != 0)
            add_steps(notches > 0 ? plan_item::kind::wheel_up : plan_item::kind::wheel_down,
                      std::abs(notches));
    if (m.button_flags & mouse_flag::hwheel)
        on_tilt(hwheel_.add(m.hwheel_data));
    // The rate counts movement reports, as the "Report" figure does: buttons and the wheel
    // would make it depend on how the wheel's reports come.
    if (m.dx != 0 || m.dy != 0)
        measure_rate(time_us);
    if (plan_ && plan_->cpi > 0 && time_us != 0) {
        strokes_.on_report(m, time_us);
        take_closed_stroke();
    }
}

// Lets a stroke end by rest alone, with no further report. on_mouse calls it ahead of each timed
// report; without a CPI in the plan there are no strokes to close.
void unit_check::on_time(std::uint64_t now_us) {
    if (!plan_ || plan_->cpi <= 0)
        return;
    strokes_.rest_until(now_us);
    take_closed_stroke();
}

// A stroke closes at most once a report or a rest: only then is there anything to measure.
void unit_check::take_closed_stroke() {
    // One report can lead here twice, first through on_time and then after on_report. Comparing
    // the closed count with the one already taken keeps a stroke from being measured a second
    // time.
    if (strokes_.strokes_closed() == strokes_taken_)
        return;
    strokes_taken_ = strokes_.strokes_closed();
    take_stroke(strokes_.strokes().back());
}

// A stroke along the jig runs straight (the other axis moves under a tenth as far) and at
// least a quarter of the counts the plan's CPI gives over the travel: the moves to the buttons
// and to Quit are no strokes, and a unit at a fraction of its CPI is still measured, and fails.
bool unit_check::along_jig(const stroke& s) const {
    // There are 25.4 mm to the inch, so 1600 CPI over 254 mm gives 16,000 expected counts. A
    // stroke then needs at least 4,000 on its longer axis, and at 4,000 the other axis may have
    // moved 400 at most.
    const double expected = plan_->cpi * plan_->travel_mm / 25.4;
    const double ax = std::fabs(static_cast<double>(s.dx)),
                 ay = std::fabs(static_cast<double>(s.dy));
    return std::max(ax, ay) >= expected / 4 && std::min(ax, ay) <= std::max(ax, ay) / 10;
}

// Figures are worked out anew from all accepted strokes each time one is added. Once kept_strokes
// of them are held, later strokes are ignored and the figures stand still.
void unit_check::take_stroke(const stroke& s) {
    if (!along_jig(s) || jig_.size() >= motion_analysis::kept_strokes)
        return;
    jig_.push_back(s);
    cpi_ = cpi_of(jig_, plan_->travel_mm);
    acceleration_ = acceleration_of(jig_, plan_->travel_mm);
    // Jitter needs the CPI of the main axis, so cpi_ must already include this stroke.
    jitter_ = jitter_of(jig_, cpi_.main_axis(), plan_->travel_mm);
    tested_ = true;
    for (plan_item& item : items_) {
        if (item.what == plan_item::kind::cpi)
            set_seen(item, static_cast<int>(jig_.size()));
        else if (item.what == plan_item::kind::acceleration)
            set_seen(item, acceleration_.measured ? 1 : 0);
        else if (item.what == plan_item::kind::jitter)
            set_seen(item, jitter_.measured && cpi_.main_axis() > 0 ? 1 : 0);
    }
}

// The sensor item's figure (an acceleration either way) and its limit, in the hundredths the
// record and the finding keep: what they say is what judged the unit.
std::pair<std::int64_t, std::int64_t> unit_check::sensor_hundredths(plan_item::kind what) const {
    // Both sides are rounded before they are compared: against a limit of 2.5, a measured 2.504
    // becomes 250 and passes, while 2.506 becomes 251 and fails. This reads plan_ directly, which
    // holds because sensor items exist only when there is a plan.
    const auto hundredths = [](double v) { return std::llround(v * 100); };
    if (what == plan_item::kind::acceleration)
        return {hundredths(acceleration_.percent), hundredths(plan_->acceleration_max_percent)};
    return {hundredths(jitter_.micrometres), hundredths(plan_->jitter_max_um)};
}

bool unit_check::sensor_within_limit(plan_item::kind what) const {
    const auto [measured, limit] = sensor_hundredths(what);
    // Acceleration may be negative, so its size is compared, not its sign.
    return std::llabs(measured) <= limit;
}

std::vector<finding> unit_check::sensor_limit_faults() const {
    std::vector<finding> out;
    for (const plan_item& item : items_) {
        // An item that has not been measured is no limit fault; missing() deals with it. The
        // finding below keeps the sign of the measured value, whereas result_of records its size.
        if (!item.is_sensor() || !item.passed() || sensor_within_limit(item.what))
            continue;
        const auto [measured, limit] = sensor_hundredths(item.what);
        out.push_back({finding_kind::sensor_out_of_limits, item.name, measured, limit});
    }
    return out;
}

// A value of -1 marks a CPI or sensor figure that has not been measured, which keeps it apart from
// a measured 0. For the CPI, passing needs enough strokes and also a value within tolerance.
item_result unit_check::result_of(const plan_item& item) const {
    if (item.is_sensor()) {
        const auto [measured, limit] = sensor_hundredths(item.what);
        return {item.name, item.passed() && sensor_within_limit(item.what),
                item.passed() ? std::llabs(measured) : -1, limit};
    }
    switch (item.what) {
    case plan_item::kind::cpi:
        // The CPI against the plan's; the strokes are how it was measured.
        return {item.name, cpi_within_tolerance(), item.seen > 0 ? measured_cpi() : -1, plan_->cpi};
    case plan_item::kind::report_rate:
        return {item.name, item.passed(), counts_.peak_rate, item.needed};
    default:
        return {item.name, item.passed(), item.seen, item.needed};
    }
}

sensor_record unit_check::sensor_figures(const timing_analysis& timing) const {
    sensor_record s;
    if (acceleration_.measured) {
        s.acceleration_percent = kept(acceleration_.percent, kept_places::percent);
        s.slow_m_per_s = kept(acceleration_.slow_m_per_s, kept_places::speed);
        s.fast_m_per_s = kept(acceleration_.fast_m_per_s, kept_places::speed);
    }
    if (jitter_.measured && cpi_.main_axis() > 0)
        s.jitter_um = kept(jitter_.micrometres, kept_places::micrometres);
    // Filled in before the early return for an analysis without reports, because pinned reports
    // may have been carried over from before a reset.
    const data_path_figures path = pinned(timing);
    s.pinned_at = path.limit;
    s.pinned_reports = path.pinned_reports;
    const interval_figures f = timing.figures();
    if (f.reports == 0)
        return s;
    const figure_trust trust = trust_of(f, timing.stamps());
    s.stamps = trust.stamps;
    s.stamp_resolution_us = kept(timing.stamps().resolution_us, kept_places::uncertainty);
    // The record holds either a rate with its uncertainty or the reason why none is given, not
    // both.
    if (trust.rate_given) {
        s.rate_hz = kept(f.mean_rate_hz, kept_places::hertz);
        s.rate_uncertainty_hz = kept(trust.rate_uncertainty_hz, kept_places::uncertainty);
    } else {
        s.rate_withheld = withheld_text(trust, texts::english());
    }
    return s;
}

// Pinned reports add up across resets, while the limit is the latest one that is not 0. With 3
// reports carried at a limit of 127 and nothing new, the result is still 3 at 127.
data_path_figures unit_check::pinned(const timing_analysis& timing) const {
    data_path_figures d = carried_pinned_;
    const data_path_figures& now = timing.motion().data_path();
    if (now.limit != 0)
        d.limit = now.limit;
    d.pinned_reports += now.pinned_reports;
    return d;
}

// Returns null when the plan asks for no CPI. The pointer leads into items_, so it lasts only as
// long as that list is not rebuilt.
const plan_item* unit_check::cpi_item() const {
    const auto item = std::find_if(items_.begin(), items_.end(), [](const plan_item& i) {
        return i.what == plan_item::kind::cpi;
    });
    return item == items_.end() ? nullptr : &*item;
}

int unit_check::measured_cpi() const {
    return static_cast<int>(std::lround(cpi_.main_axis()));
}

// Each axis that has strokes is judged by itself, so one unit can give two findings. At 1600 CPI
// with 5 percent the allowance is 80 either way: 1680 is accepted and 1681 is reported. Until
// enough strokes are in, the result is empty.
std::vector<finding> unit_check::cpi_faults() const {
    std::vector<finding> out;
    const plan_item* item = cpi_item();
    if (!item || !item->passed())
        return out;
    const cpi_figures& c = cpi_;
    const double nominal = plan_->cpi, tolerance = plan_->cpi_tolerance_percent;
    for (const auto& [axis, value, strokes] :
         {std::tuple{"x", c.x, c.x_strokes}, std::tuple{"y", c.y, c.y_strokes}}) {
        if (strokes == 0 || std::fabs(value - nominal) <= nominal * tolerance / 100)
            continue;
        // The -1 fills the place where a chatter finding puts its shortest interval.
        out.push_back({finding_kind::cpi_out_of_limits, axis, std::llround(value), plan_->cpi, -1,
                       tolerance_text(tolerance)});
    }
    return out;
}

std::string unit_check::cpi_text() const {
    const cpi_figures& c = cpi_;
    std::string out;
    for (const auto& [axis, value, strokes, spread] :
         {std::tuple{"x", c.x, c.x_strokes, c.x_spread_percent},
          std::tuple{"y", c.y, c.y_strokes, c.y_spread_percent}}) {
        if (strokes == 0)
            continue;
        const std::string text = format_text(tr("CPI %s %.0f, %d strokes, spread %.1f %%"), axis,
                                             value, strokes, spread);
        out = out.empty() ? text : format_text(tr("%s; %s"), out.c_str(), text.c_str());
    }
    return out;
}

bool unit_check::cpi_within_tolerance() const {
    const plan_item* item = cpi_item();
    // An empty fault list is not enough, since cpi_faults() is also empty when there is no CPI
    // item or too few strokes.
    return item && item->passed() && cpi_faults().empty();
}

void unit_check::on_tilt(int notches) {
    if (notches != 0)
        add_steps(notches > 0 ? plan_item::kind::tilt_right : plan_item::kind::tilt_left,
                  std::abs(notches));
}

void unit_check::measure_rate(std::uint64_t time_us) {
    if (time_us < last_report_us_)
        return; // a clock that went back says nothing about the rate
    // The window is not emptied for a new run. Once the run is a full second old, reports from
    // before it have dropped out of the window anyway, so they cannot enter a sample.
    if (last_report_us_ == 0 || time_us - last_report_us_ > run_gap_us)
        run_start_us_ = time_us;
    last_report_us_ = time_us;
    last_second_.push_back(time_us);
    // The report just pushed has age 0, so the loop stops at it at the latest and front() is not
    // called on an empty window. At one report every 1000 us, ages 0 to 999,000 us remain, which
    // is 1000 reports and so a rate of 1000 Hz without further scaling.
    while (time_us - last_second_.front() >= second_us)
        last_second_.pop_front();
    // Only a second wholly inside one run of reports says what the mouse can do.
    if (time_us - run_start_us_ < second_us || time_us - last_sample_us_ < sample_every_us)
        return;
    last_sample_us_ = time_us;
    const int rate = static_cast<int>(last_second_.size());
    // The cap limits just the samples behind the median; the peak below is still updated after it
    // is reached.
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
    // This must come first: the tail would otherwise mark the unit as a keyboard and count as a
    // key press of its own.
    if (is_pause_tail(k))
        return;
    keyboard_ = true;
    constexpr std::uint16_t vk_alt = 0x12, vk_lalt = 0xA4, vk_ralt = 0xA5;
    const bool alt = k.vkey == vk_alt || k.vkey == vk_lalt || k.vkey == vk_ralt;
    // Taken before this press is counted or marked as held, so that withdrawing Alt+F4 removes the
    // Alt press too.
    if (alt && key_message::is_down(k.message))
        before_alt_ = snapshot();
    const int code = static_cast<int>(scan_code_of(k));
    if (key_message::is_down(k.message)) {
        ++counts_.keys_pressed;
        tested_ = true;
    }
    for (int i = 0; i < key_count(keys_); ++i) {
        if (keys_.keys[static_cast<std::size_t>(i)].code != code)
            continue;
        // vector<bool> packs its elements, so a plain bool& cannot bind to one; this proxy writes
        // through to key_down_. As with the buttons, a key passes on a release that follows a
        // press seen here. The loop goes on after a match, so all places with this code are
        // marked.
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

// Call it once, just before the timing analysis is reset. The helpers used here return carried
// plus current, and that sum becomes the new carried value; calling it again with the same
// analysis would count its faults twice.
void unit_check::carry_faults(const timing_analysis& timing) {
    carried_chatter_ = chatter(timing);
    const unit_figures now = figures(timing);
    carried_.button_chatter = now.button_chatter;
    carried_.key_chatter = now.key_chatter;
    carried_.wheel_bounces = now.wheel_bounces;
    carried_.lost = now.lost;
    carried_sensor_ = sensor(timing);
    carried_pinned_ = pinned(timing);
}

sensor_faults unit_check::sensor(const timing_analysis& timing) const {
    sensor_faults s = carried_sensor_;
    s.jumps += timing.motion().faults().jumps;
    s.reversals += timing.motion().faults().reversals;
    s.empty_reports += timing.motion().faults().empty_reports;
    return s;
}

// Presses, steps and the peak rate come from counts_, which a reset of the timing analysis does
// not touch. Chatter, bounces and lost reports start from the carried part and add what the
// present analysis has found.
unit_figures unit_check::figures(const timing_analysis& timing) const {
    unit_figures f = counts_;
    f.median_rate = median_of(rate_samples_);
    f.button_chatter = carried_.button_chatter;
    for (int b = 0; b < button_count; ++b)
        f.button_chatter += timing.button_chatter(b);
    f.key_chatter = carried_.key_chatter + timing.key_chatter_total();
    f.wheel_bounces = carried_.wheel_bounces + timing.wheel_bounces();
    f.lost = carried_.lost + timing.lost();
    return f;
}

bool unit_check::tested() const {
    // A report rate alone does not make a unit tested, since any longer movement produces one.
    return tested_ || std::any_of(items_.begin(), items_.end(), [this](const plan_item& i) {
               return judged(i) && i.seen > 0 && i.what != plan_item::kind::report_rate;
           });
}

// The pointers lead into items_ and keep its order, so they are for immediate use and must not
// outlive a change of the list.
std::vector<const plan_item*> unit_check::judged_items() const {
    std::vector<const plan_item*> out;
    for (const plan_item& item : items_)
        if (judged(item))
            out.push_back(&item);
    return out;
}

// True for an empty list, so a unit with no plan, or with no items for its kind, passes here;
// callers that need proof of a test should ask tested() as well.
bool unit_check::all_items_passed() const {
    const auto judged_now = judged_items();
    return std::all_of(judged_now.begin(), judged_now.end(),
                       [](const plan_item* i) { return i->passed(); });
}

bool unit_check::has_keyboard_items() const {
    return std::any_of(items_.begin(), items_.end(),
                       [](const plan_item& i) { return i.for_keyboard(); });
}

std::vector<finding> unit_check::missing() const {
    std::vector<finding> out;
    for (const plan_item* item : judged_items()) {
        if (item->passed())
            continue;
        if (item->what == plan_item::kind::report_rate)
            out.push_back(
                {finding_kind::low_report_rate, item->name, counts_.peak_rate, item->needed});
        else
            out.push_back({finding_kind::missing_item, item->name, item->seen, item->needed});
    }
    // The rate after the items, as the operator reads them.
    std::stable_partition(out.begin(), out.end(),
                          [](const finding& f) { return f.kind == finding_kind::missing_item; });
    return out;
}

// False also when the plan has no item for this button, so it cannot tell "not asked" from "not
// done". key_passed works the same way.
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

// A code that is not in the table is shown in hexadecimal, so its chatter can still be reported
// under a name.
std::string unit_check::key_name(std::uint32_t code) const {
    for (int i = 0; i < key_count(keys_); ++i)
        if (keys_.keys[static_cast<std::size_t>(i)].code == static_cast<int>(code))
            return key_cap_name(keys_, i);
    return hex_code(static_cast<int>(code));
}

// The subject is more than a label: chatter() joins tallies by it, so one switch must get the same
// text before and after a reset. key_cap_name serves this by giving different texts to keys that
// share a name.
std::vector<unit_check::chatter_tally>
unit_check::chatter_now(const timing_analysis& timing) const {
    std::vector<chatter_tally> out;
    for (int b = 0; b < button_count; ++b)
        if (timing.button_chatter(b) > 0)
            out.push_back({button_at(b).plan_word, timing.button_chatter(b),
                           timing.button_shortest_chatter_us(b),
                           timing.button_chatter_intervals(b)});
    for (const auto& [code, count] : timing.key_chatter())
        out.push_back({"key " + key_name(code), count, timing.key_shortest_chatter_us(code),
                       timing.key_chatter_intervals(code)});
    return out;
}

// What chattered before the last reset, with what chattered since, each switch once.
std::vector<unit_check::chatter_tally> unit_check::chatter(const timing_analysis& timing) const {
    std::vector<chatter_tally> all = carried_chatter_;
    for (chatter_tally& now : chatter_now(timing)) {
        const auto same = std::find_if(all.begin(), all.end(), [&](const chatter_tally& t) {
            return t.subject == now.subject;
        });
        if (same == all.end()) {
            all.push_back(std::move(now));
            continue;
        }
        // Three carried with a shortest interval of 4000 us and two new ones with 2500 us become
        // five with 2500 us. The count stays complete, while the list of intervals stops growing
        // at max_intervals.
        same->count += now.count;
        same->shortest_us = std::min(same->shortest_us, now.shortest_us);
        for (std::uint32_t us : now.intervals_us)
            if (same->intervals_us.size() < switch_fault::max_intervals)
                same->intervals_us.push_back(us);
    }
    return all;
}

// Lists whatever was counted, without regard to what the plan allows; faults() is where the
// allowances apply. A subject that is no button's plan word gives a negative b and is kept as it
// is.
std::vector<switch_fault> unit_check::switch_faults(const timing_analysis& timing) const {
    std::vector<switch_fault> out;
    for (const chatter_tally& t : chatter(timing)) {
        const int b = button_of_plan_word(t.subject);
        out.push_back({b >= 0 ? button_at(b).name_en : t.subject, t.count, t.intervals_us});
    }
    const unit_figures f = figures(timing);
    if (f.wheel_bounces > 0)
        out.push_back({"wheel", f.wheel_bounces, {}});
    const sensor_faults s = sensor(timing);
    for (const auto& [name, count] :
         {std::pair{"sensor jumps", s.jumps}, std::pair{"sensor reversals", s.reversals},
          std::pair{"empty reports", s.empty_reports}})
        if (count > 0)
            out.push_back({name, count, {}});
    return out;
}

std::vector<finding> unit_check::faults(const timing_analysis& timing) const {
    std::vector<finding> out;
    const unit_figures f = figures(timing);
    const int allowed_chatter = plan_ ? plan_->chatter_allowed : 0;
    // Buttons, keys and wheel share one allowance. With 3 allowed, 2 button, 1 key and 1 wheel
    // fault make 4, and all of them are listed although none exceeds 3 alone. Without a plan
    // nothing is allowed.
    if (f.button_chatter + f.key_chatter + f.wheel_bounces > allowed_chatter) {
        for (const chatter_tally& t : chatter(timing))
            out.push_back(
                {finding_kind::chatter, t.subject, t.count, allowed_chatter, t.shortest_us});
        if (f.wheel_bounces > 0)
            out.push_back({finding_kind::wheel_bounce, "wheel", f.wheel_bounces, allowed_chatter});
    }
    if (plan_) {
        const sensor_faults s = sensor(timing);
        const struct {
            int count, allowed;
            const char* subject;
        } sensor_items[] = {
            {s.jumps, plan_->jumps_allowed, "jumps"},
            {s.reversals, plan_->reversals_allowed, "reversals"},
            {s.empty_reports, plan_->empty_reports_allowed, "empty reports"},
        };
        // A negative allowance means the plan does not judge this count; 0 means a single one is
        // already a fault.
        for (const auto& item : sensor_items)
            if (item.allowed >= 0 && item.count > item.allowed)
                out.push_back({finding_kind::sensor_fault, item.subject, item.count, item.allowed});
        // The limit at which the reports were pinned goes along as text, since the numeric places
        // of the finding hold the count and the allowance.
        if (const data_path_figures path = pinned(timing);
            plan_->pinned_allowed >= 0 && path.pinned_reports > plan_->pinned_allowed)
            out.push_back({finding_kind::sensor_fault, "pinned reports", path.pinned_reports,
                           plan_->pinned_allowed, -1, std::to_string(path.limit)});
    }
    const std::vector<finding> cpi = cpi_faults();
    out.insert(out.end(), cpi.begin(), cpi.end());
    const std::vector<finding> sensor_limits = sensor_limit_faults();
    out.insert(out.end(), sensor_limits.begin(), sensor_limits.end());
    const std::int64_t allowed_lost = plan_ ? plan_->lost_allowed : 0;
    if (f.lost > static_cast<std::uint64_t>(allowed_lost))
        out.push_back(
            {finding_kind::lost_reports, "", static_cast<std::int64_t>(f.lost), allowed_lost});
    return out;
}
