/*
 * Judges from a capture's counts which timing figures it can support, and turns a refusal into a
 * sentence. Batching is tested first and ends the judgement; otherwise the number of steady
 * intervals decides on the rate, then on the percentiles. The reason and its two counts are stored
 * together, and the text is later built from them alone.
 */
#include "features/timing/figure_trust.h"

#include "common/texts.h"

#include <algorithm>

figure_trust trust_of(const interval_figures& f, const platform::stamp_source& stamps) {
    figure_trust t;
    t.stamps = stamps.name;
    t.interval_uncertainty_us = stamps.resolution_us;
    t.gaps_are = stamps.at_arrival ? "the device's or its bus's (stamped as they arrived)"
                                   : "the device's, its bus's or this computer's (stamped as "
                                     "they were read)";
    t.lost_reports_are = "this computer's: it fell behind and the kernel's buffer or the "
                         "program's queue overflowed";
    // Both subtractions are unsigned, so the smaller value is taken off to stop at zero instead of
    // wrapping.
    const std::size_t steady = f.intervals - std::min(f.intervals, f.pauses);
    const std::uint64_t stamped = f.reports - std::min(f.reports, f.unstamped);
    // Half is enough: 50 unstamped of 100 reports withholds everything, as both given flags are
    // still false at the return. The test above zero sends an empty capture on to the interval
    // count.
    if (f.unstamped > 0 && f.unstamped >= stamped) {
        t.withheld = figure_trust::reason::batches;
        t.have = static_cast<std::size_t>(f.unstamped);
        t.need = static_cast<std::size_t>(f.reports);
        return t;
    }
    t.rate_given = steady >= figure_trust::rate_min_intervals;
    t.percentiles_given = steady >= figure_trust::percentile_min_intervals;
    t.have = steady;
    if (!t.rate_given) {
        t.withheld = figure_trust::reason::few_intervals;
        t.need = figure_trust::rate_min_intervals;
    } else if (!t.percentiles_given) {
        t.withheld = figure_trust::reason::few_for_percentiles;
        t.need = figure_trust::percentile_min_intervals;
    }
    if (t.rate_given && f.mean_rate_hz > 0) {
        // Each pause splits the steady time into one more run with its own two end stamps. At 1000
        // Hz, 1000 steady intervals last 1,000,000 us; with one pause and a 1 us resolution the
        // rate is within 1000 * 1 * 2 / 1,000,000 = 0.002 Hz.
        const double steady_us = static_cast<double>(steady) * 1e6 / f.mean_rate_hz;
        const double runs = static_cast<double>(f.pauses) + 1;
        t.rate_uncertainty_hz = f.mean_rate_hz * stamps.resolution_us * runs / steady_us;
    }
    return t;
}

std::string withheld_text(const figure_trust& t, const texts& words) {
    switch (t.withheld) {
    case figure_trust::reason::batches:
        return format_text(words("most reports (%zu of %zu) came in batches with one time for all"),
                           t.have, t.need);
    case figure_trust::reason::few_intervals:
        return format_text(words("only %zu steady intervals (%zu at least)"), t.have, t.need);
    case figure_trust::reason::few_for_percentiles:
        return format_text(words("only %zu steady intervals (%zu at least for the 1st and 99th "
                                 "percentiles)"),
                           t.have, t.need);
    case figure_trust::reason::none:
        break;
    }
    return {};
}
