// The record of one finished unit: what the results database keeps, field for field.
#pragma once

#include "platform/mouse_buttons.h"
#include "results/finding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A plan item and what the unit showed of it: steps or presses seen against those needed, the
// report rate reached against its minimum (-1: nothing to measure).
struct item_result {
    std::string item;
    bool passed = false;
    std::int64_t measured = -1, limit = -1;
    bool operator==(const item_result&) const = default;
};

// One switch that chattered: how often, and the intervals between a release and the press that
// followed it too soon (the first ones, at most `max_intervals`).
struct switch_fault {
    static constexpr std::size_t max_intervals = 16;
    std::string name; // "left button", "key F12", "wheel"
    int count = 0;
    std::vector<std::uint32_t> intervals_us;
    bool operator==(const switch_fault&) const = default;
};

// What a unit showed; presses by raw button.
struct unit_figures {
    int peak_rate = 0, median_rate = 0; // reports per second over whole seconds of movement
    std::array<int, button_count> presses{};
    int wheel_up = 0, wheel_down = 0, tilt_left = 0, tilt_right = 0;
    int button_chatter = 0, key_chatter = 0, wheel_bounces = 0;
    std::uint64_t lost = 0;
    int keys_pressed = 0;
    bool operator==(const unit_figures&) const = default;
};

// What the unit's sensor showed along the jig, and how far its timing figures can be trusted, as
// the record keeps them; a figure not measured is absent. Decimals are kept to the places
// `kept_places` gives, so that a record reads back as it was written.
struct sensor_record {
    std::optional<double> acceleration_percent; // fast strokes' counts against slow ones'
    std::optional<double> slow_m_per_s, fast_m_per_s;
    std::optional<double> jitter_um;       // the slowest stroke's scatter about its line
    int pinned_at = 0, pinned_reports = 0; // the data path's limit reports were pinned at
    std::string stamps;                    // whose time stamps the timing rests on
    double stamp_resolution_us = 0;
    std::optional<double> rate_hz, rate_uncertainty_hz;
    std::string rate_withheld; // why no rate is given, in English; empty when one is
    bool empty() const { return *this == sensor_record{}; }
    bool operator==(const sensor_record&) const = default;
};
// The places a field keeps, and `v` rounded to them.
enum class kept_places { speed = 3, percent = 2, micrometres = 2, hertz = 3, uncertainty = 4 };
double kept(double v, kept_places places);

// How a unit ended. ERROR: it could not be judged (no usable plan); ABORTED: the program
// ended while items were still missing and no fault had failed the unit.
enum class unit_outcome { pass, fail, error, aborted };
inline constexpr unit_outcome all_outcomes[] = {unit_outcome::pass, unit_outcome::fail,
                                                unit_outcome::error, unit_outcome::aborted};
// "PASS", "FAIL", "ERROR", "ABORTED"; and back (nothing for any other text).
const char* outcome_name(unit_outcome o);
std::optional<unit_outcome> outcome_of_name(std::string_view name);

// Units by outcome.
struct outcome_counts {
    std::array<int, std::size(all_outcomes)> by{};
    int& operator[](unit_outcome o) { return by[static_cast<std::size_t>(o)]; }
    int operator[](unit_outcome o) const { return by[static_cast<std::size_t>(o)]; }
    int total() const { return by[0] + by[1] + by[2] + by[3]; }
    bool operator==(const outcome_counts&) const = default;
};

struct unit_record {
    // Unique across stations and restarts, so that a record sent twice is stored once.
    std::string record_id;
    std::string station;
    std::int64_t started_ms = 0, ended_ms = 0; // wall clock, ms since 1970 UTC
    std::string bus;                           // "usb", "bluetooth", ...
    int vendor = -1, product = -1;             // -1: not known (a recording without them)
    std::string name, serial;
    int maker_identity = -1, firmware = -1; // the maker's wired mice, from the device list
    std::vector<item_result> items;
    unit_figures figures;
    unit_outcome outcome = unit_outcome::fail;
    // What judged it, most telling first. `reasons` is the same in English words, kept for
    // earlier versions that share the file; a record of theirs has no findings of its own and
    // reads as one `recorded_reason`.
    std::vector<finding> findings;
    std::string reasons;
    // The test plan that judged the unit: its file name ("no plan" without one) and the
    // SHA-256 of its text in hex.
    std::string plan, plan_checksum;
    // The plan's text as it judged the unit, stored once per checksum beside the records (not a
    // column of the record): empty when the plan could not be read.
    std::string plan_text;
    // The recording a replayed unit came from; empty for a device on the bench.
    std::string source;
    std::string program_version;
    // What the station knew of the unit: the serial scanned or given for it (not the device's
    // USB serial above), who tested it, and for which work order.
    std::string unit_serial, operator_name, work_order;
    // Earlier records of the same unit serial (0: the first test) and how the last one ended.
    int retest = 0;
    std::string previous_outcome;
    std::vector<switch_fault> switch_faults;
    // The fixture a measurement took (the CPI's travel): its name and the date (YYYY-MM-DD) its
    // calibration is due, as the station's settings give them; empty without one.
    std::string jig, jig_calibration_due;
    // The items that passed inside the band the plan sets near their limits, by name.
    std::vector<std::string> marginal;
    // "" for a unit of the line; "gauge study" for the reference unit measured again and
    // again to judge the station itself, which no yield counts.
    std::string purpose;
    sensor_record sensor;
    bool passed() const { return outcome == unit_outcome::pass; }
    bool from_recording() const { return !source.empty(); }
    bool operator==(const unit_record&) const = default;
};

// The earlier tests of one unit serial, as the results databases hold them: each record once,
// by its id, though the station's file and the line's server both hold the records sent.
struct serial_history {
    struct test {
        std::int64_t started_ms = 0;
        std::string outcome;
    };
    std::map<std::string, test> tests; // by record id
    void add(const std::string& record_id, std::string outcome, std::int64_t started_ms) {
        tests[record_id] = {started_ms, std::move(outcome)};
    }
    int count() const { return static_cast<int>(tests.size()); }
    // The outcome of the latest test; empty without one.
    std::string last_outcome() const {
        const test* latest = nullptr;
        for (const auto& [id, t] : tests)
            if (!latest || t.started_ms >= latest->started_ms)
                latest = &t;
        return latest ? latest->outcome : std::string();
    }
};

// Where the line's server counts a record among the tests of its unit serial.
struct test_numbering {
    int retest = 0;
    std::string previous_outcome;
};

// A record id no other station or run repeats.
std::string new_record_id(const std::string& station, std::int64_t started_ms);

// The items as one JSON array of {"item": ..., "passed": ..., "measured": ..., "limit": ...}
// (the last two only when known), and back; false on text that is not such an array.
std::string items_json(const std::vector<item_result>& items);
bool items_from_json(std::string_view text, std::vector<item_result>& items);
// The switch faults as one JSON array of {"switch": ..., "count": ..., "intervals_us": [...]},
// and back.
std::string switch_faults_json(const std::vector<switch_fault>& faults);
// Names as one JSON array of strings, and back.
std::string names_json(const std::vector<std::string>& names);
bool names_from_json(std::string_view text, std::vector<std::string>& names);
bool switch_faults_from_json(std::string_view text, std::vector<switch_fault>& faults);
// The sensor's figures as one JSON object ("" when there are none), and back ("" reads as none).
std::string sensor_json(const sensor_record& s);
bool sensor_from_json(std::string_view text, sensor_record& s);

std::string bus_name(std::uint16_t bus);
