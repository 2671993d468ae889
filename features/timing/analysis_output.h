// The timing analysis as text for people and as JSON for programs (`testap --analyze`).
#pragma once

#include "features/keyboard/key_table.h"
#include "features/timing/timing_analysis.h"

#include <string>

// Names a key by the layout's caption when it has the key, else by its scan code.
std::string key_name(const key_table* keys, std::uint32_t scan_code);

// `travel_mm` above 0: the strokes were made along a jig of that length, and CPI is worked out.
std::string timing_text(const timing_analysis& a, const key_table* keys, double travel_mm = 0);

// One JSON object:
//   reports, intervals, mean_rate_hz, median_us, p1_us, p99_us, stddev_us (each null where
//   the capture cannot support it: trust.withheld says why), longest_gap_us, pauses,
//   pause_total_us, pause_limit_us, lost_reports, largest_move, chatter_ms, wheel_bounce_ms,
//   trust: {stamps, resolution_us, at_arrival, rate_uncertainty_hz, interval_uncertainty_us,
//   withheld, gaps_are, lost_reports_are}, sensor: {jumps, reversals, empty_reports},
//   strokes: [{dx, dy, reports, ms, angle_degrees, straightened, jitter_counts}], snapping:
//   {straightened, near_axis, snaps_below_degrees}, jitter (of the slowest stroke; null with no
//   stroke): {counts, micrometres, stroke_m_per_s (null without travel_mm)}, tracking:
//   {fastest_counts_per_s, fastest_m_per_s, losses, lost_at_counts_per_s, lost_at_m_per_s},
//   data_path: {limit,
//   pinned_reports}, path: {length, dx, dy, displacement, return_error_percent}, cpi (with
//   travel_mm): {travel_mm, x, y, x_spread_percent, y_spread_percent}, acceleration (with
//   travel_mm; null when the strokes' speeds are too close): {percent, slow_m_per_s, fast_m_per_s,
//   slow_strokes, fast_strokes}, buttons: [{name, chatter, intervals_us}], wheel_bounces, keys:
//   [{name, scan_code, chatter, intervals_us, presses, hold_min_us, hold_median_us, hold_max_us}],
//   keyboard: {most_held, lost_presses, report_interval_median_us, report_interval_longest_us},
//   faults.
std::string timing_json(const timing_analysis& a, const key_table* keys, double travel_mm = 0);
