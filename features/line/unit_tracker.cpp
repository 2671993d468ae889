#include "features/line/unit_tracker.h"
#include "features/line/plan_limits.h"
#include "results/record_exports.h"

#include "common/strings.h"
#include "results/finding_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

std::int64_t system_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::uint64_t device_of(const raw_packet& p) {
    if (const auto* m = std::get_if<mouse_packet>(&p.data))
        return m->device;
    if (const auto* k = std::get_if<key_packet>(&p.data))
        return k->device;
    if (const auto* l = std::get_if<reports_lost>(&p.data))
        return l->device;
    return 0;
}

// "vid_1d57&pid_fa60" in a HID path: the USB identity of the maker's device on that line.
bool line_is_device(const device_line& line, int vendor, int product) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "vid_%04x&pid_%04x", vendor & 0xFFFF, product & 0xFFFF);
    return ascii_lower(line.path).find(wanted) != std::string::npos;
}

std::uint64_t steady_us() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::uint64_t time_of(const raw_packet& p) {
    return p.time_us ? p.time_us : p.time_ms * std::uint64_t{1000};
}

} // namespace

bool is_station_device(const input_device& d, const std::vector<std::string>& patterns) {
    char id[16];
    std::snprintf(id, sizeof id, "%04x:%04x", d.vendor, d.product);
    for (const std::string& p : patterns) {
        if (!d.phys.empty() && p == d.phys)
            return true;
        const std::string lower = ascii_lower(p);
        if (lower.size() < 9 || lower.compare(0, 9, id) != 0)
            continue;
        if (lower.size() == 9)
            return true;
        if (lower[9] == '=' && (p.substr(10) == d.serial || p.substr(10) == d.name))
            return true;
    }
    return false;
}

unit_tracker::unit_tracker(plan_file* plan, const key_table& keys, const timing_analysis& timing,
                           line_settings settings, record_sink finished, wall_clock clock,
                           steady_clock steady)
    : plan_(plan), keys_(keys), timing_(timing), settings_(std::move(settings)),
      finished_(std::move(finished)), clock_(clock ? std::move(clock) : system_ms),
      steady_(steady ? std::move(steady) : steady_us), identity_(settings_.identity) {
    begin_unit();
}

void unit_tracker::begin_unit() {
    prepare_check();
    stage_ = unit_stage::waiting;
    measuring_ = false;
    shown_before_click_.reset();
    ++version_;
    ++units_begun_;
}

void unit_tracker::move(unit_event e) {
    stage_ = next_stage(stage_, e).value_or(stage_);
}

void unit_tracker::after_action() {
    if (stage_ != unit_stage::waiting || !check_->tested()) {
        move(unit_event::measured);
        return;
    }
    move(unit_event::deliberate_action);
    started_ms_ = clock_();
    // The last verdict stays up until the next unit begins; a click on a control that turns
    // out to be all it was puts it back.
    shown_before_click_ = std::move(last_);
    last_.reset();
    ++version_;
}

void unit_tracker::on_tilt(int notches) {
    if (!measuring_)
        return; // no report of the unit's device yet: the tilt is no unit's
    check_->on_tilt(notches);
    after_action();
}

std::uint64_t unit_tracker::now_on_report_clock() const {
    return last_report_us_ + (steady_() - last_report_steady_us_);
}

void unit_tracker::on_tick() {
    if (!measuring_ || last_report_us_ == 0)
        return;
    check_->on_time(now_on_report_clock());
    after_action();
}

void unit_tracker::take_back_click() {
    if (stage_ != unit_stage::running)
        return;
    check_->withdraw(unit_check::ending::chord_or_click);
    if (check_->tested())
        return;
    move(unit_event::undone);
    last_ = std::move(shown_before_click_);
    shown_before_click_.reset();
    ++version_;
}

// The plan as the file says it now, for the device under test as it is now: a changed plan
// takes effect with the next unit, never in the middle of one.
void unit_tracker::prepare_check() {
    if (plan_)
        plan_->refresh();
    const test_plan* plan = plan_ ? plan_->plan() : nullptr;
    const input_device* d = device_under_test();
    if (plan)
        unit_plan_ = d ? plan->for_product(d->vendor, d->product) : plan->general.items;
    check_ = std::make_unique<unit_check>(plan ? &unit_plan_ : nullptr, keys_);
    for (const auto& [id, about] : devices_)
        if (belongs(id))
            check_->add_kinds(about.pointer, about.keys);
}

const input_device* unit_tracker::device_under_test() const {
    const auto d = devices_.find(under_test_);
    return d == devices_.end() ? nullptr : &d->second;
}

bool unit_tracker::same_device(const input_device& a, const input_device& b) const {
    return a.bus == b.bus && a.vendor == b.vendor && a.product == b.product && a.serial == b.serial;
}

bool unit_tracker::is_station(std::uint64_t device) const {
    if (learned_scanners_.contains(device))
        return true;
    const auto d = devices_.find(device);
    return d != devices_.end() && (is_station_device(d->second, settings_.station_devices) ||
                                   is_station_device(d->second, settings_.scanners));
}

bool unit_tracker::is_named_scanner(std::uint64_t device) const {
    const auto d = devices_.find(device);
    return d != devices_.end() && is_station_device(d->second, settings_.scanners);
}

const identity_event& unit_tracker::take_scan(const std::string& text) {
    ++version_;
    return identity_.take_scan(text, measuring_, plan_ ? plan_->plan() : nullptr);
}

bool unit_tracker::read_scan(const key_packet& k, std::uint64_t time_us) {
    const bool named = is_named_scanner(k.device);
    if (!named && is_station(k.device) && !learned_scanners_.contains(k.device))
        return true; // another of the station's own devices
    const auto scan = scans_.on_key(k, time_us, named || learned_scanners_.contains(k.device));
    if (!scan)
        return is_station(k.device);
    if (!is_station(k.device)) {
        // A keyboard under test that was only being typed on fast is not a scanner.
        const bool unit_was_the_scan = belongs(k.device) && measuring_ &&
                                       unit_first_us_ + scan_reader::max_gap_us >= scan->started_us;
        if (belongs(k.device) && !unit_was_the_scan)
            return false;
        learned_scanners_.insert(k.device);
        if (belongs(k.device))
            take_back_unit();
    }
    // A scan cut at the reader's limit is still far over the longest entry: it is refused.
    take_scan(scan->text);
    return true;
}

void unit_tracker::take_back_unit() {
    under_test_ = 0;
    begin_unit();
    taken_back_ = true;
}

// A device brings several nodes (a mouse's keys, its consumer keys): one unit.
bool unit_tracker::belongs(std::uint64_t device) const {
    if (device == under_test_)
        return true;
    const auto a = devices_.find(device), b = devices_.find(under_test_);
    return a != devices_.end() && b != devices_.end() && same_device(a->second, b->second);
}

// The unit has not seen anything yet when its device becomes known: its plan is the one for
// that product.
void unit_tracker::take_device(std::uint64_t device) {
    under_test_ = device;
    begin_unit();
    device_came_for_unit_ = true;
}

unit_tracker::route unit_tracker::on_packet(const raw_packet& packet) {
    if (const auto* d = std::get_if<input_device>(&packet.data)) {
        if (d->gone || d->plugged_in)
            maker_lines_.clear(); // the list read no longer shows the devices there are
        if (d->gone) {
            const bool was_under_test = under_test_ != 0 && d->device == under_test_;
            if (was_under_test)
                end_unit(unit_end::by_operator);
            devices_.erase(d->device);
            if (d->device == under_test_)
                under_test_ = 0;
            return {false, was_under_test};
        }
        devices_[d->device] = *d;
        if (is_station(d->device))
            return {};
        if (under_test_ != 0 && belongs(d->device)) {
            check_->add_kinds(d->pointer, d->keys);
            return {};
        }
        if (!d->plugged_in)
            return {};
        end_unit(unit_end::by_operator);
        take_device(d->device);
        return {false, true};
    }
    if (std::holds_alternative<device_arrival>(packet.data))
        return {};
    if (const auto* k = std::get_if<key_packet>(&packet.data)) {
        taken_back_ = false;
        if (read_scan(*k, packet.time_us ? packet.time_us : packet.time_ms * 1000ull))
            return {false, taken_back_};
    }
    const std::uint64_t from = device_of(packet);
    if (from != 0) {
        if (under_test_ == 0 && !is_station(from))
            take_device(from);
        if (!belongs(from))
            return {};
    }
    const bool report = std::holds_alternative<mouse_packet>(packet.data) ||
                        std::holds_alternative<key_packet>(packet.data);
    if (!measuring_ && report) {
        prepare_check();
        measuring_ = true;
        unit_first_us_ = time_of(packet);
        ++version_;
    }
    if (report) {
        last_report_us_ = time_of(packet);
        last_report_steady_us_ = steady_();
    }
    check_->on_packet(packet);
    if (report)
        after_action();
    return {true, false};
}

void unit_tracker::end_unit(unit_end how, std::optional<unit_check::ending> action) {
    if (action)
        check_->withdraw(*action);
    if (stage_ == unit_stage::running && !check_->tested())
        move(unit_event::undone); // the ending action was all there was
    // A unit that reported and was named by its serial is recorded even when nothing on it
    // worked (dead buttons): its serial must not pass to the next unit. Not so the device that
    // stayed after the chord: what it reports then is the last unit's, moved before unplugging.
    const bool named = measuring_ && device_came_for_unit_ && !identity_.serial().empty();
    if (stage_ == unit_stage::running || named) {
        move(unit_event::ended);
        const unit_verdict v = judge_unit(evidence(how));
        move(unit_event::judged);
        last_ = make_record(v);
        if (finished_)
            finished_(*last_);
        move(unit_event::recorded);
    }
    if (measuring_)
        identity_.unit_ended();
    maker_lines_.clear(); // read for the unit that ended: the next reads its own
    move(unit_event::next);
    begin_unit();
    device_came_for_unit_ = false;
}

// The device list's line of the unit's device: the one line of its model. Two mice of one
// model in the list: which is the unit's is not known, so neither.
const device_line* unit_tracker::maker_line_of_unit() const {
    const input_device* d = device_under_test();
    if (!d)
        return nullptr;
    const device_line* mine = nullptr;
    int of_model = 0;
    for (const device_line& line : maker_lines_)
        if ((line.identity >= 0 || line.identity_not_kept) &&
            line_is_device(line, d->vendor, d->product)) {
            mine = &line;
            ++of_model;
        }
    return of_model == 1 ? mine : nullptr;
}

unit_record unit_tracker::make_record(const unit_verdict& v) const {
    unit_record r;
    r.station = settings_.station;
    r.started_ms = started_ms_ ? started_ms_ : clock_();
    r.ended_ms = clock_();
    r.record_id = new_record_id(settings_.station, r.started_ms);
    r.source = settings_.source;
    r.program_version = settings_.program_version;
    r.unit_serial = identity_.serial();
    r.operator_name = identity_.operator_name();
    r.work_order = identity_.work_order();
    if (const input_device* d = device_under_test()) {
        r.bus = bus_name(d->bus);
        r.vendor = d->vendor;
        r.product = d->product;
        r.name = d->name;
        r.serial = d->serial;
        if (const device_line* mine = maker_line_of_unit(); mine && mine->identity >= 0) {
            r.maker_identity = mine->identity;
            r.firmware = mine->firmware;
        }
    }
    const test_plan* plan = plan_ ? plan_->plan() : nullptr;
    if (plan) {
        r.plan = plan->name;
        r.plan_checksum = plan->checksum;
        r.plan_text = plan->text;
    } else if (plan_ && plan_->present()) {
        // The plan that could not be used, as far as it could be read: which file, which text.
        r.plan = plan_->name();
        r.plan_checksum = plan_->checksum();
        r.plan_text = plan_->text();
    } else {
        r.plan = "no plan";
    }
    r.figures = check_->figures(timing_);
    for (const plan_item* item : check_->judged_items())
        r.items.push_back(check_->result_of(*item));
    r.sensor = check_->sensor_figures(timing_);
    r.switch_faults = check_->switch_faults(timing_);
    r.jig = settings_.jig;
    r.jig_calibration_due = settings_.jig_calibration_due;
    r.purpose = settings_.identity.gauge_study ? "gauge study" : "";
    if (plan)
        r.marginal = marginal_items(r.items, limits_of(unit_plan_));
    r.outcome = v.outcome;
    r.findings = v.findings;
    r.reasons = findings_text(v.findings, texts::english());
    return r;
}

std::optional<finding> unit_tracker::jig_problem() const {
    return ::jig_problem(settings_.jig, settings_.jig_calibration_due,
                         results::local_day_text(clock_()),
                         plan_ && plan_->plan() && unit_plan_.cpi > 0);
}

verdict_evidence unit_tracker::evidence(unit_end how) const {
    verdict_evidence e;
    if (plan_ && !plan_->error().empty()) {
        e.plan_path = plan_->path();
        e.plan_error = plan_->error();
        return e;
    }
    e.faults = check_->faults(timing_);
    const device_line* mine = maker_line_of_unit();
    e.identity_not_kept = mine && mine->identity_not_kept;
    e.missing = check_->missing();
    e.serial_problem = identity_.serial_problem(plan_ ? plan_->plan() : nullptr);
    e.jig_problem = jig_problem();
    e.tested = check_->tested();
    e.how = how;
    return e;
}
