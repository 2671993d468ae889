// The timing analysis as text for people and as JSON for programs (`testap --analyze`).
#pragma once

#include "features/keyboard/key_table.h"
#include "features/timing/timing_analysis.h"

#include <string>

// Names a key by the layout's caption when it has the key, else by its scan code.
std::string key_name(const key_table* keys, std::uint32_t scan_code);

std::string timing_text(const timing_analysis& a, const key_table* keys);

// One JSON object:
//   reports, intervals, mean_rate_hz, median_us, p1_us, p99_us, stddev_us, longest_gap_us,
//   lost_reports, largest_move, chatter_ms, wheel_bounce_ms,
//   buttons: [{name, chatter}], wheel_bounces, keys: [{name, scan_code, chatter}], faults.
std::string timing_json(const timing_analysis& a, const key_table* keys);
