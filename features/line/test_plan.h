// The test plan of a production line (testplan.ini beside the program): what a unit must show
// before it passes. Without the file there is no plan and units are judged on faults alone.
//
//   [mouse]                                   ; judges units that are mice
//   buttons = left right middle side extra   ; each pressed and released
//   wheel_up = 3                              ; notches, and tilt steps below
//   wheel_down = 3
//   tilt_left = 0
//   tilt_right = 0
//   min_report_rate = 900                     ; reports per second, at least once
//   cpi = 1600 ±5%                            ; counts per inch along a jig (+- or ±; 5 %
//   travel_mm = 100                           ;   when not given): the jig's length, and
//   cpi_strokes = 3                           ;   the strokes from stop to stop it takes
//   marginal_band = 10%                       ; a value passing this close to its limit
//                                             ;   (of the way to the range's middle) is marginal
//   acceleration_max = 1%                     ; along the jig: fast strokes' counts against
//                                             ;   slow ones' (strokes at two speeds)
//   jitter_max = 10 um                        ; along the jig: the slowest stroke's scatter
//                                             ;   about its line
//   [faults]
//   chatter_allowed = 0                       ; button and key chatter, wheel bounce
//   lost_allowed = 0                          ; reports lost
//   jumps_allowed = 0                         ; sensor faults, judged only when given:
//   reversals_allowed = 0                     ;   jumps, direction reversals and empty
//   empty_reports_allowed = 0                 ;   reports inside steady motion
//   pinned_allowed = 0                        ;   and reports pinned at a data path's limit
//   [keyboard]                                ; judges units that are keyboards
//   keys = all                                ; every key of keyboard.ini, or names and codes
//   keys_2 = ...                              ; a longer list goes on in keys_2 to keys_9
//   [mouse 046d:c077]                         ; for this product, instead of [mouse]
//   [unit]
//   serial = required                         ; no unit passes without a valid serial
//   serial_pattern = ^[A-Z0-9]{8,16}$         ; what a valid serial looks like
//
// A device that is both (a keyboard with a pointing stick) is judged on both sections.
#pragma once

#include "features/line/serial_pattern.h"
#include "platform/mouse_buttons.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What judges one unit: the general sections, with those of the unit's product over them.
struct unit_plan {
    std::array<bool, button_count> buttons{};
    int wheel_up = 0, wheel_down = 0, tilt_left = 0, tilt_right = 0;
    int min_report_rate = 0;
    // Counts per inch measured along a jig of `travel_mm`; 0: not judged.
    int cpi = 0;
    double cpi_tolerance_percent = 5;
    double travel_mm = 0;
    int cpi_strokes = 3;
    double marginal_band_percent = 0; // 0: nothing is marginal
    // The sensor along the jig; -1: not judged. Acceleration either way, in percent; the path's
    // jitter in micrometres.
    double acceleration_max_percent = -1, jitter_max_um = -1;
    int chatter_allowed = 0;
    int lost_allowed = 0;
    // Sensor faults inside steady motion; -1: shown, not judged.
    int jumps_allowed = -1, reversals_allowed = -1, empty_reports_allowed = -1;
    int pinned_allowed = -1; // reports pinned at a data path's limit
    bool all_keys = false;
    // Key names as keyboard.ini writes them (a name stands for every key of that name), or scan
    // codes in its encoding written in hex ("0xE01C"), with the line that named them.
    struct key_word {
        std::string word;
        int line = 0;
    };
    std::vector<key_word> keys;
};

struct test_plan {
    // The sections given for the general case or for one product; a section not given takes
    // the general one.
    struct sections {
        bool mouse = false, keyboard = false, faults = false;
        unit_plan items;
    };
    sections general;
    std::map<std::uint32_t, sections> products; // by vendor << 16 | product

    // What the plan asks of a unit's serial (scanned or given): none without [unit].
    struct serial_rule {
        bool required = false;
        std::string pattern; // as the file writes it; empty: any serial
        std::shared_ptr<const serial_pattern> compiled;
        // Whether `serial` is one the plan takes: the pattern matches all of it.
        bool matches(const std::string& serial) const;
    };
    serial_rule serial;

    std::string name;     // the file's name, as records and the window say it
    std::string checksum; // SHA-256 of the file's text, in hex
    std::string text;     // the file's text, kept beside the records it judges

    unit_plan for_product(int vendor, int product) const;
    // Every key word of every section, for checking them against the keyboard picture.
    std::vector<unit_plan::key_word> key_words() const;
    bool any_keys() const;
    // Some section asks a unit to show something.
    bool holds_items() const;
};

struct plan_reading {
    std::optional<test_plan> plan;
    std::string error;    // names the file and line; empty when the plan was read or is absent
    bool present = false; // a plan file is there (read or not)
    // What could be read of the file, and its checksum, usable or not; empty when nothing could.
    std::string text, checksum;
};

// A plan that holds no item a unit must show is refused: it would pass every unit untested.
plan_reading parse_test_plan(std::string_view text, const std::string& file_name);
// A missing file (nothing at the path, not even a link) is no plan and no error; a file that
// is there and cannot be read (no permission, a folder, a link to nothing mounted) is an error
// with the system's reason.
plan_reading load_test_plan(const std::string& path);
