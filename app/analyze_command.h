// `testap --analyze SOURCE`: the timing analysis of a recording (as fast as it can be read) or
// of a live input node (for --seconds), printed as text or JSON, with an optional plot.
#pragma once

#include "config/settings_files.h"
#include "features/timing/timing_page.h"
#include "platform/input_source.h"

#include <functional>
#include <optional>
#include <string>

// Records a live input node for `seconds`, handing its packets to `take` and the seconds read so
// far to `progress`; false with `error` when the node cannot be read. Linux has one.
using live_node_reader = std::function<bool(
    const std::string& node, double seconds, const platform::input_source::sink& take,
    const std::function<void(double)>& progress, std::string& error)>;

struct analyze_options {
    std::string source; // a recording, or /dev/input/eventN
    bool json = false;
    std::optional<std::string> plot_path;
    timing_view::kind plot_view = timing_view::kind::interval; // --view
    std::optional<std::string> intervals_csv;                  // one line per mouse report
    double travel_mm = 0;                                      // the jig's length, for CPI; 0: none
    double seconds = 10;                                       // for a live node
    settings_files settings;         // where testap.ini and keyboard.ini are
    live_node_reader read_live_node; // none where the system has no evdev nodes
};

// Exit codes: 0 no fault, 3 chatter, wheel bounce or lost reports found, 1 bad input.
inline constexpr int analyze_no_fault = 0, analyze_faults = 3, analyze_bad_input = 1;

int run_analyze(const analyze_options& options);
