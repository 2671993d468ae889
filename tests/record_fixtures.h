// Unit records for the tests of their databases, exports and reports: one with every field set
// and text that quoting, escaping or encoding could spoil, as the writer stores it.
#pragma once

#include "platform/input_source.h"
#include "results/finding_text.h"
#include "results/record_writer.h"
#include "results/unit_record.h"

#include <mutex>
#include <string>

// Every field set, and text that quoting, escaping or encoding could spoil.
inline unit_record sample_record(int n, std::int64_t started_ms = 1'765'000'000'000) {
    unit_record r;
    r.station = "line-3";
    r.started_ms = started_ms + n * 60'000;
    r.ended_ms = r.started_ms + 42'123;
    r.record_id = new_record_id(r.station, r.started_ms);
    r.bus = "usb";
    r.vendor = 0x1d57;
    r.product = 0xfa60 + n;
    r.name = "滑鼠 \"Pro\", 8K; n=" + std::to_string(n);
    r.serial = n % 2 ? "SN-000" + std::to_string(n) : "";
    r.maker_identity = n % 2 ? 0x1234 : -1;
    r.firmware = n % 2 ? 0x0105 : -1;
    r.items = {{"left", true, 3, 1}, {"key ,", n % 2 == 0}, {"report rate", true, 7990, 900}};
    r.figures.peak_rate = 8000;
    r.figures.median_rate = 7990;
    r.figures.presses = {3, 2, 1, 0, n};
    r.figures.wheel_up = 4;
    r.figures.wheel_down = 5;
    r.figures.tilt_left = 1;
    r.figures.tilt_right = 2;
    r.figures.button_chatter = n % 3;
    r.figures.key_chatter = 1;
    r.figures.wheel_bounces = 2;
    r.figures.lost = 5'000'000'000ull; // past 32 bits
    r.figures.keys_pressed = 104;
    r.outcome = n % 2 == 0 ? unit_outcome::pass : unit_outcome::fail;
    if (!r.passed())
        r.findings = {{finding_kind::chatter, "left", 3, 0, 2500},
                      {finding_kind::missing_item, "key ,", 0, 1},
                      {finding_kind::missing_item, "wheel up", 1, 3}};
    r.reasons = findings_text(r.findings, texts::english());
    r.plan = "testplan.ini";
    r.plan_checksum = std::string(64, 'a');
    r.source = n == 2 ? "demo.events" : "";
    r.program_version = "1.2.3";
    r.unit_serial = "SN\"'; DROP TABLE units;--<b>" + std::to_string(n);
    r.operator_name = "王 <script>";
    r.work_order = "=WO,1";
    r.retest = n % 2;
    r.previous_outcome = r.retest ? "FAIL" : "";
    r.switch_faults = {{"left button", 2, {1200, 800}}, {"key \"F12\"", 1, {4000}}};
    // The sensor along the jig (a deceleration), or only why the timing gave no rate.
    if (n % 2) {
        r.sensor.acceleration_percent = -2.35;
        r.sensor.slow_m_per_s = 0.101;
        r.sensor.fast_m_per_s = 1.25;
        r.sensor.jitter_um = 12.5;
        r.sensor.pinned_at = -128;
        r.sensor.pinned_reports = 7;
        r.sensor.rate_hz = 7999.875;
        r.sensor.rate_uncertainty_hz = 0.0012;
    } else {
        r.sensor.rate_withheld = "only 12 steady intervals, \"20\" needed";
    }
    r.sensor.stamps = platform::kernel_stamps.name;
    r.sensor.stamp_resolution_us = 0.1;
    return r;
}

// As the writer stores a record whose serial it has not seen before.
inline unit_record first_test(unit_record r) {
    r.retest = 0;
    r.previous_outcome.clear();
    return r;
}

// The writer's last word, as the window gets it.
struct status_log {
    std::mutex lock;
    results::writer_status last;
    void operator()(const results::writer_status& s) {
        std::lock_guard lk(lock);
        last = s;
    }
    results::writer_status get() {
        std::lock_guard lk(lock);
        return last;
    }
};
