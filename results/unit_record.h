// The record of one finished unit: what the results database keeps, field for field.
#pragma once

#include "features/mouse/mouse_buttons.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct item_result {
    std::string item;
    bool passed = false;
    bool operator==(const item_result&) const = default;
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
    std::string reasons; // "; " between them, most telling first
    // The test plan that judged the unit: its file name ("no plan" without one) and the
    // SHA-256 of its text in hex.
    std::string plan, plan_checksum;
    // The recording a replayed unit came from; empty for a device on the bench.
    std::string source;
    bool passed() const { return outcome == unit_outcome::pass; }
    bool from_recording() const { return !source.empty(); }
    bool operator==(const unit_record&) const = default;
};

// A record id no other station or run repeats.
std::string new_record_id(const std::string& station, std::int64_t started_ms);

// The items as one JSON array of {"item": ..., "passed": ...}, and back; false on text that
// is not such an array.
std::string items_json(const std::vector<item_result>& items);
bool items_from_json(std::string_view text, std::vector<item_result>& items);

std::string bus_name(std::uint16_t bus);
