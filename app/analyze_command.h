// `testap --analyze SOURCE`: the timing analysis of a recording (as fast as it can be read) or
// of a live input node (for --seconds), printed as text or JSON, with an optional plot.
#pragma once

#include <optional>
#include <string>

struct analyze_options {
    std::string source; // a recording, or /dev/input/eventN
    bool json = false;
    std::optional<std::string> plot_png;
    double seconds = 10; // for a live node
    std::string exe_dir; // where testap.ini and keyboard.ini are
};

// Exit codes: 0 no fault, 3 chatter, wheel bounce or lost reports found, 1 bad input.
inline constexpr int analyze_no_fault = 0, analyze_faults = 3, analyze_bad_input = 1;

int run_analyze(const analyze_options& options);
