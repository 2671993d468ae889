// Where one unit under test begins and ends, which device it is, and its verdict. A unit
// belongs to one device: the one plugged in or, when none was, the first to report; other
// devices (and the station's own, named in testap.ini) neither count toward it nor start one
// while it runs. Its life is the state machine of unit_life.h: it begins with a deliberate
// action on its device and ends when that device leaves, when the operator presses the
// left+right chord, or when the program ends; the action that ended it is not part of it. A
// unit on which nothing was done on purpose leaves no record. It is judged once, into findings.
//
// Scans (a barcode scanner the station names, or any keyboard that types like one) are no
// unit's: they name the unit, the operator or the work order. A keyboard found to be a scanner
// by its first scan is a station device from then on, and a unit it began is taken back.
#pragma once

#include "features/line/plan_file.h"
#include "features/line/scan_reader.h"
#include "features/line/unit_check.h"
#include "features/line/unit_identity.h"
#include "features/line/unit_life.h"
#include "features/line/unit_verdict.h"
#include "features/maker/device_lines.h"
#include "results/unit_record.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What testap.ini says of the line: the station's name, its own devices, and where units
// come from when they are replayed.
struct line_settings {
    std::string station;
    // "046d:c31c", "046d:c31c=serial or name", or a physical path ("usb-0000:00:14.0-3/input0").
    std::vector<std::string> station_devices;
    std::string source; // the recording's file name for a replay; empty for the bench
    // Barcode scanners, as station devices are named: what they type is scans.
    std::vector<std::string> scanners{};
    identity_settings identity{};
    std::string program_version{};
    // The jig the CPI is measured on, and the date (YYYY-MM-DD) its calibration is due.
    std::string jig{}, jig_calibration_due{};
};

// Whether an input device is one of the station's own.
bool is_station_device(const input_device& d, const std::vector<std::string>& patterns);

class unit_tracker {
  public:
    using wall_clock = std::function<std::int64_t()>;    // ms since 1970 UTC
    using steady_clock = std::function<std::uint64_t()>; // µs, any origin, never going back
    using record_sink = std::function<void(unit_record)>;

    unit_tracker(plan_file* plan, const key_table& keys, const timing_analysis& timing,
                 line_settings settings, record_sink finished, wall_clock clock = {},
                 steady_clock steady = {});

    struct route {
        bool for_unit = false; // the packet belongs to the unit under test
        bool new_unit = false; // it began a new unit: the window clears the tests for it
    };
    // Every packet, before the tests see it.
    route on_packet(const raw_packet& packet);
    void on_tilt(int notches);
    // The 8 ms tick: time passes on the reports' clock though no report comes (the mouse
    // rests at the end of a stroke).
    void on_tick();
    // A click of the unit's mouse on the window's own controls: taken back, it is no test.
    void take_back_click();
    // The tests are about to be cleared by the space bar: the unit goes on.
    void before_reset() { check_->carry_faults(timing_); }
    // Ends the unit, taking back the action that ended it, and records it when it tested
    // anything. The next unit begins with the next report.
    void end_unit(unit_end how, std::optional<unit_check::ending> action = std::nullopt);

    const unit_check& check() const { return *check_; }
    // Counts the units begun: which unit this is.
    std::uint64_t unit_number() const { return units_begun_; }
    bool has_plan() const { return plan_ && plan_->plan(); }
    // The record of the last unit that ended, until the next one begins.
    const std::optional<unit_record>& last_record() const { return last_; }
    // The device under test, once known.
    const input_device* device_under_test() const;
    // A scan, or the same typed: it names the unit, the operator or the work order.
    const identity_event& take_scan(const std::string& text);
    const unit_identity& identity() const { return identity_; }
    // Why the unit's serial does not do for the plan; nothing when it does.
    std::optional<finding> serial_problem() const {
        return identity_.serial_problem(plan_ ? plan_->plan() : nullptr);
    }
    // Changes whenever the unit, its device or its last record does.
    std::uint64_t version() const { return version_ + check_->version(); }
    // The maker's devices as the device list read them during this unit (or while the station
    // waited for it): a wired mouse under test is recorded with its EEPROM identity and
    // firmware when exactly one line is of its model. The lines go when the unit ends and
    // when a device comes or goes, so that no unit is recorded with another one's identity.
    void set_maker_lines(std::vector<device_line> lines) { maker_lines_ = std::move(lines); }
    // The faults beyond the plan's allowance of the unit so far; none before it reports.
    std::vector<finding> judge_faults() const {
        return measuring_ ? check_->faults(timing_) : std::vector<finding>{};
    }

  private:
    void begin_unit();
    void prepare_check();
    bool same_device(const input_device& a, const input_device& b) const;
    bool is_station(std::uint64_t device) const;
    bool is_named_scanner(std::uint64_t device) const;
    // Key packets of devices that may be scanners; true when the packet is no unit's.
    bool read_scan(const key_packet& k, std::uint64_t time_us);
    // Forgets a unit that was nothing but the first scan of a keyboard that turned out to be a
    // scanner.
    void take_back_unit();
    bool belongs(std::uint64_t device) const;
    void take_device(std::uint64_t device);
    // What the unit is judged on (see unit_verdict.h), gathered as it ends.
    verdict_evidence evidence(unit_end how) const;
    unit_record make_record(const unit_verdict& v) const;
    std::optional<finding> jig_problem() const;
    const device_line* maker_line_of_unit() const;
    void move(unit_event e);
    // The packet was taken in: a deliberate action begins the unit.
    void after_action();
    std::uint64_t now_on_report_clock() const;

    plan_file* plan_;
    const key_table& keys_;
    const timing_analysis& timing_;
    line_settings settings_;
    record_sink finished_;
    wall_clock clock_;
    steady_clock steady_;
    unit_plan unit_plan_;
    std::unique_ptr<unit_check> check_;
    std::int64_t started_ms_ = 0;
    unit_stage stage_ = unit_stage::waiting;
    bool measuring_ = false; // the unit's device has reported: its figures are being taken
    // The unit's device arrived (or first reported) for this unit, rather than staying on from
    // the last one.
    bool device_came_for_unit_ = false;
    // The last report's time on its own clock, and on the steady clock when it came.
    std::uint64_t last_report_us_ = 0, last_report_steady_us_ = 0;
    // The verdict on screen before a press that was then taken back as a click on a control.
    std::optional<unit_record> shown_before_click_;
    std::map<std::uint64_t, input_device> devices_;
    std::uint64_t under_test_ = 0; // 0 until a device arrives or reports
    std::optional<unit_record> last_;
    std::uint64_t version_ = 0;
    std::uint64_t units_begun_ = 0;
    std::vector<device_line> maker_lines_;
    scan_reader scans_;
    std::set<std::uint64_t> learned_scanners_;
    unit_identity identity_;
    std::uint64_t unit_first_us_ = 0; // the time stamp of the unit's first report
    bool taken_back_ = false;         // the last packet took a unit back
};
