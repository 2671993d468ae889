// The test plan of a production line (testplan.ini beside the program): what a unit must show
// before it passes. Without the file there is no plan and the window shows no coverage.
//
//   [mouse]
//   buttons = left right middle side extra   ; each pressed and released
//   wheel_up = 3                              ; notches, and tilt steps below
//   wheel_down = 3
//   tilt_left = 0
//   tilt_right = 0
//   min_report_rate = 900                     ; reports per second, at least once
//   [faults]
//   chatter_allowed = 0                       ; button and key chatter, wheel bounce
//   lost_allowed = 0                          ; reports lost
//   [keyboard]
//   keys = all                                ; every key of keyboard.ini, or names and codes
//   keys_2 = ...                              ; a longer list goes on in keys_2 to keys_9
#pragma once

#include "features/timing/timing_analysis.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct test_plan {
    std::array<bool, button_count> buttons{};
    int wheel_up = 0, wheel_down = 0, tilt_left = 0, tilt_right = 0;
    int min_report_rate = 0;
    int chatter_allowed = 0;
    int lost_allowed = 0;
    bool all_keys = false;
    // Key names as keyboard.ini writes them (a name stands for every key of that name), or scan
    // codes in its encoding written in hex ("0xE01C"), with the line that named them.
    struct key_word {
        std::string word;
        int line = 0;
    };
    std::vector<key_word> keys;
};

struct plan_reading {
    std::optional<test_plan> plan;
    std::string error; // names the file and line; empty when the plan was read or is absent
};

plan_reading parse_test_plan(std::string_view text, const std::string& file_name);
// A missing file is no plan and no error.
plan_reading load_test_plan(const std::string& path);
