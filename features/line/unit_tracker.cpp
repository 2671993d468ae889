#include "features/line/unit_tracker.h"

#include "common/strings.h"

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
    return 0;
}

// "vid_1d57&pid_fa60" in a HID path: the USB identity of the maker's device on that line.
bool line_is_device(const device_line& line, int vendor, int product) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "vid_%04x&pid_%04x", vendor & 0xFFFF, product & 0xFFFF);
    return ascii_lower(line.path).find(wanted) != std::string::npos;
}

} // namespace

unit_tracker::unit_tracker(const test_plan* plan, const key_table& keys,
                           const timing_analysis& timing, std::string station, record_sink finished,
                           wall_clock clock)
    : plan_(plan), keys_(keys), timing_(timing), station_(std::move(station)),
      finished_(std::move(finished)), clock_(clock ? std::move(clock) : system_ms) {
    begin_unit();
}

void unit_tracker::begin_unit() {
    check_ = std::make_unique<unit_check>(plan_, keys_);
    started_ms_ = clock_();
    under_test_ = 0;
}

bool unit_tracker::same_device(const input_device& a, const input_device& b) const {
    return a.bus == b.bus && a.vendor == b.vendor && a.product == b.product && a.serial == b.serial;
}

bool unit_tracker::on_packet(const raw_packet& packet) {
    if (const auto* d = std::get_if<input_device>(&packet.data)) {
        if (d->gone) {
            const bool was_under_test = d->device == under_test_;
            if (was_under_test)
                end_unit();
            devices_.erase(d->device);
            return was_under_test;
        }
        devices_[d->device] = *d;
        if (!d->plugged_in)
            return false;
        // A device brings several nodes (a mouse's keys, its consumer keys): one unit.
        const auto current = devices_.find(under_test_);
        if (current != devices_.end() && current->first != d->device &&
            same_device(current->second, *d))
            return false;
        end_unit();
        under_test_ = d->device;
        return true;
    }
    const std::uint64_t from = device_of(packet);
    if (under_test_ == 0 && from != 0)
        under_test_ = from;
    check_->on_packet(packet);
    return false;
}

void unit_tracker::before_reset(bool ends_unit) {
    if (ends_unit)
        end_unit();
    else
        check_->carry_faults(timing_);
}

void unit_tracker::end_unit() {
    if (check_->active() && finished_)
        finished_(make_record());
    begin_unit();
}

unit_record unit_tracker::make_record() const {
    unit_record r;
    r.station = station_;
    r.started_ms = started_ms_;
    r.ended_ms = clock_();
    r.record_id = new_record_id(station_, started_ms_);
    if (const auto d = devices_.find(under_test_); d != devices_.end()) {
        r.bus = bus_name(d->second.bus);
        r.vendor = d->second.vendor;
        r.product = d->second.product;
        r.name = d->second.name;
        r.serial = d->second.serial;
        for (const device_line& line : maker_lines_)
            if (line.identity >= 0 && line_is_device(line, r.vendor, r.product)) {
                r.maker_identity = line.identity;
                r.firmware = line.firmware;
                break;
            }
    }
    for (const plan_item& item : check_->items())
        r.items.push_back({item.name, item.passed()});
    r.figures = check_->figures(timing_);
    const std::vector<std::string> failures = check_->failures(timing_);
    r.passed = failures.empty();
    for (const std::string& f : failures)
        r.reasons += (r.reasons.empty() ? "" : "; ") + f;
    return r;
}
