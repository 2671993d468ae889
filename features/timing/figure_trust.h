// How far the timing figures can be trusted: the uncertainty the time stamps allow (their
// resolution, and how often a run of steady reports began and ended in the capture), whose a
// gap or a lost report is, and the figures a capture is too small or too badly stamped to give
// at all, with the reason.
#pragma once

#include "common/texts.h"
#include "features/timing/timing_analysis.h"
#include "platform/input_source.h"

#include <string>

struct figure_trust {
    // Steady intervals a figure needs: a rate and a median of fewer say little, and the 1st and
    // 99th percentiles of fewer than 100 are only the extremes.
    static constexpr std::size_t rate_min_intervals = 20;
    static constexpr std::size_t percentile_min_intervals = 100;

    bool rate_given = false, percentiles_given = false;
    // Why a figure is not given, and the counts that say it.
    enum class reason { none, batches, few_intervals, few_for_percentiles };
    reason withheld = reason::none;
    std::size_t have = 0, need = 0; // reports in batches and in all, or intervals had and needed
    // The rate within ± this: the length of each run of steady reports is the difference of
    // two stamps, within ± one resolution.
    double rate_uncertainty_hz = 0;
    // An interval is the difference of two stamps: within ± one resolution.
    double interval_uncertainty_us = 0;
    const char* stamps = "";
    const char* gaps_are = "";         // whose a gap between reports is
    const char* lost_reports_are = ""; // whose a lost report is
};

figure_trust trust_of(const interval_figures& f, const platform::stamp_source& stamps);
// Why a figure is not given, in `words`; empty when all are.
std::string withheld_text(const figure_trust& t, const texts& words);
