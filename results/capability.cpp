#include "results/capability.h"

#include <algorithm>
#include <cmath>

namespace results {

void sample_stats::add(double v) {
    if (n == 0)
        min = max = v;
    min = std::min(min, v);
    max = std::max(max, v);
    ++n;
    const double delta = v - mean;
    mean += delta / static_cast<double>(n);
    m2 += delta * (v - mean);
}

void sample_stats::merge(const sample_stats& o) {
    if (o.n == 0)
        return;
    if (n == 0) {
        *this = o;
        return;
    }
    const double total = static_cast<double>(n + o.n);
    const double delta = o.mean - mean;
    m2 += o.m2 + delta * delta * static_cast<double>(n) * static_cast<double>(o.n) / total;
    mean += delta * static_cast<double>(o.n) / total;
    n += o.n;
    min = std::min(min, o.min);
    max = std::max(max, o.max);
}

double sample_stats::sd() const {
    return n < 2 ? 0.0 : std::sqrt(std::max(0.0, m2 / static_cast<double>(n - 1)));
}

capability_indices capability_of(const sample_stats& s, const value_limits& limits) {
    capability_indices c;
    const double sd = s.sd();
    if (sd <= 0)
        return c;
    if (limits.lower && limits.upper)
        c.cp = (*limits.upper - *limits.lower) / (6 * sd);
    std::optional<double> nearest;
    if (limits.upper)
        nearest = (*limits.upper - s.mean) / (3 * sd);
    if (limits.lower) {
        const double low = (s.mean - *limits.lower) / (3 * sd);
        nearest = nearest ? std::min(*nearest, low) : low;
    }
    c.cpk = nearest;
    return c;
}

capability_indices gauge_capability_of(const sample_stats& s, double reference, double tolerance) {
    capability_indices c;
    const double sd = s.sd();
    if (sd <= 0 || tolerance <= 0)
        return c;
    c.cp = 0.2 * tolerance / (6 * sd);
    c.cpk = (0.1 * tolerance - std::abs(s.mean - reference)) / (3 * sd);
    return c;
}

bool is_marginal(double v, const value_limits& limits, double band) {
    if (band <= 0 || !limits.any())
        return false;
    if ((limits.lower && v < *limits.lower) || (limits.upper && v > *limits.upper))
        return false; // outside: failed, not marginal
    if (limits.lower && limits.upper) {
        const double half = (*limits.upper - *limits.lower) / 2;
        return v < *limits.lower + band * half || v > *limits.upper - band * half;
    }
    if (limits.lower)
        return v < *limits.lower + band * std::abs(*limits.lower);
    return v > *limits.upper - band * std::abs(*limits.upper);
}

std::vector<run_signal> run_signals(std::span<const double> values, double centre,
                                    std::span<const double> sigma) {
    std::vector<run_signal> out;
    const auto side = [&](std::size_t i) {
        return values[i] > centre ? 1 : values[i] < centre ? -1 : 0;
    };
    const auto beyond = [&](std::size_t i, double k) {
        return sigma[i] > 0 && std::abs(values[i] - centre) > k * sigma[i];
    };
    int run = 0, run_side = 0;
    for (std::size_t i = 0; i < values.size() && i < sigma.size(); ++i) {
        if (beyond(i, 3))
            out.push_back({i, run_rule::beyond_3_sigma});
        // Of the last three points (fewer at the start), two beyond 2 sigma on one side,
        // flagged on a point that is one of them.
        for (const int s : {1, -1}) {
            int far = 0;
            for (std::size_t j = i >= 2 ? i - 2 : 0; j <= i; ++j)
                far += beyond(j, 2) && side(j) == s ? 1 : 0;
            if (far >= 2 && beyond(i, 2) && side(i) == s)
                out.push_back({i, run_rule::two_of_three_beyond_2_sigma});
        }
        const int s = side(i);
        run = s != 0 && s == run_side ? run + 1 : (s != 0 ? 1 : 0);
        run_side = s;
        if (run == 8)
            out.push_back({i, run_rule::eight_on_one_side});
    }
    return out;
}

} // namespace results
