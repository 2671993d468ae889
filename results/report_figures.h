// What the summary and the HTML report show, gathered from a results database in one pass over
// the records (the station's SQLite file and the line's server answer the same questions):
// yields per day, hour, station and product, the causes units failed, the retests, the
// distribution and capability of each value a plan limits, the gauge studies and the latest
// units. Memory stays with the number of groups, not of records.
#pragma once

#include "results/capability.h"
#include "results/record_filter.h"
#include "results/record_query.h"
#include "results/station_log.h"
#include "results/unit_record.h"

#include <array>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace results {

// The counts of one group of tests. A unit (a unit serial; a record without one is a unit of
// its own) is counted where its latest test in the report lies; a retest is a test of a unit
// after its first, as the station or the line's server numbered it.
struct group_counts {
    outcome_counts counts;
    int first_tests = 0, first_passed = 0;
    int units = 0, units_passed = 0;
    int retests = 0;
    int marginal = 0; // units that passed with an item inside the plan's marginal band
    yield_figures yields() const { return {first_tests, first_passed, units, units_passed}; }
    bool operator==(const group_counts&) const = default;
};

// What a plan limits: the CPI along the jig, the report rate's floor, the chatter allowed, and
// along the jig the sensor's acceleration (in percent, either way) and its path's jitter (µm).
enum class measured_value { cpi, report_rate, chatter, acceleration, jitter };
inline constexpr measured_value all_measured_values[] = {
    measured_value::cpi, measured_value::report_rate, measured_value::chatter,
    measured_value::acceleration, measured_value::jitter};
// "cpi", "report_rate", "chatter", "acceleration", "jitter"
const char* measured_value_name(measured_value v);
// The decimal places a value is shown and binned to: counts are whole, the sensor's figures
// are kept to hundredths.
int measured_value_places(measured_value v);

// The limits a plan sets on each value for a product, and its marginal band (a fraction).
struct plan_limits {
    std::array<value_limits, std::size(all_measured_values)> of{};
    double marginal_band = 0;
    const value_limits& operator[](measured_value v) const {
        return of[static_cast<std::size_t>(v)];
    }
    value_limits& operator[](measured_value v) { return of[static_cast<std::size_t>(v)]; }
};
// Reads a plan's text for a product; what the results know nothing of (the plan's format) is
// the caller's.
using plan_limits_reader =
    std::function<plan_limits(const std::string& plan_text, int vendor, int product)>;

// One value of one product under one plan: its distribution, per station, and its run chart
// by day.
struct value_capability {
    measured_value value = measured_value::cpi;
    std::string product, plan;
    value_limits limits;
    sample_stats all;
    capability_indices indices;
    // The value in steps of its places (`measured_value_places`) -> units.
    std::map<std::int64_t, int> histogram;
    std::map<std::string, sample_stats> per_station;
    std::map<std::string, sample_stats> per_day;
    struct run_point {
        std::string day;
        double mean = 0, sigma = 0; // the day's mean and its own sigma (sd over root n)
        std::int64_t n = 0;
    };
    std::vector<run_point> run;
    // The centre line: the mean of the first days (the first half, at most 20), so that a
    // drift later on is seen against them; each point's sigma is the spread within days.
    double centre = 0;
    std::vector<run_signal> signals;
};

// A station's jig judged on one reference unit measured again and again.
struct gauge_study {
    std::string jig, station, product, serial;
    double reference = 0, tolerance = 0; // the plan's nominal CPI and its full tolerance
    sample_stats cpi;
    capability_indices indices; // cp: Cg, cpk: Cgk
};

struct retested_unit {
    std::string serial;
    std::vector<unit_outcome> outcomes; // the tests in the report, oldest first
    int earlier = 0;                    // tests of it before the report's first
};

// A day's first-pass yield at one station, on a p chart with its own limits.
struct station_run {
    std::string station;
    std::vector<std::pair<std::string, group_counts>> days;
    double centre = 0; // the station's first-pass yield over its first days
    std::vector<run_signal> signals;
};

struct report_figures {
    group_counts total;
    std::map<std::string, group_counts> per_day; // local "YYYY-MM-DD"
    std::array<group_counts, 24> per_hour{};     // local hour of the day
    std::map<std::string, group_counts> per_station, per_product;
    std::vector<station_run> station_runs;
    std::vector<std::pair<finding, int>> causes; // units per cause, most first
    std::map<std::string, int> marginal_items;   // units per item found marginal
    std::vector<retested_unit> retested;         // at most `retested_listed`
    std::size_t retested_units = 0;
    std::map<std::string, std::map<std::int64_t, int>> peak_rates, chatter; // per product
    std::map<std::string, std::int64_t> chatter_allowed;                    // per product
    std::vector<value_capability> capability;
    std::vector<gauge_study> gauge;
    std::vector<unit_record> latest; // newest first, at most the `latest` asked for
    static constexpr std::size_t retested_listed = 500;
};

struct report_request {
    record_filter filter;
    std::size_t latest = 5000;
    plan_limits_reader limits; // none: no capability figures
};

// From a database: a handful of questions, the records streamed once.
bool gather_report(record_query& db, const report_request& request, report_figures& out,
                   std::string& error);
// The same from records in memory (oldest first), for what has them already.
report_figures report_of(std::span<const unit_record> records, const report_request& request = {});

// "046d:c077", or "unknown" without the ids.
std::string product_text(int vendor, int product);

} // namespace results
