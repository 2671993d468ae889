// Process capability as quality engineers read it: a measured value's spread against the
// plan's limits (Cp, Cpk), a station's repeatability on one reference unit (Cg, Cgk), and the
// run rules that flag a drifting mean before a limit is crossed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace results {

// Count, mean and spread in one pass (Welford), mergeable.
struct sample_stats {
    std::int64_t n = 0;
    double mean = 0, m2 = 0;
    double min = 0, max = 0;
    void add(double v);
    void merge(const sample_stats& o);
    // The sample standard deviation; 0 below two values.
    double sd() const;
};

// A plan's limits on one value; either side may be open.
struct value_limits {
    std::optional<double> lower, upper;
    bool any() const { return lower || upper; }
};

// Cp needs both limits; Cpk the nearer one. Neither without a spread.
struct capability_indices {
    std::optional<double> cp, cpk;
};
capability_indices capability_of(const sample_stats& s, const value_limits& limits);

// The gauge study's indices (the usual 20 % of the tolerance over 6 s): Cg = 0.2 T / 6 s,
// Cgk = (0.1 T - |mean - reference|) / 3 s. Nothing without a spread or a tolerance.
capability_indices gauge_capability_of(const sample_stats& s, double reference, double tolerance);

// True when `v` passes `limits` but lies within `band` (a fraction, 0.1 for 10 %) of the way
// from a limit to the middle of the range; for a one-sided limit, within `band` of the limit's
// own size.
bool is_marginal(double v, const value_limits& limits, double band);

// The Western Electric rules on a run chart: one point beyond 3 sigma, two of three beyond 2
// sigma on one side, eight in a row on one side of the centre line.
enum class run_rule { beyond_3_sigma, two_of_three_beyond_2_sigma, eight_on_one_side };
struct run_signal {
    std::size_t point; // the point that completes the pattern
    run_rule rule;
    bool operator==(const run_signal&) const = default;
};
// `sigma[i]` is point i's own sigma (a mean of n values: the values' sigma over root n).
std::vector<run_signal> run_signals(std::span<const double> values, double centre,
                                    std::span<const double> sigma);

} // namespace results
