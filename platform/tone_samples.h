// A sine tone as 16-bit mono samples, faded in and out over 5 ms so that it starts and ends
// without a click.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform {

inline std::vector<std::int16_t> tone_samples(int hz, int ms, int sample_rate) {
    const int n = std::max(0, sample_rate / 1000 * ms);
    const int fade = sample_rate / 200;
    std::vector<std::int16_t> out(static_cast<std::size_t>(n));
    constexpr double two_pi = 6.283185307179586;
    for (int i = 0; i < n; ++i) {
        const double ramp =
            std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(n - 1 - i) / fade});
        out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            12000.0 * ramp * std::sin(two_pi * hz * static_cast<double>(i) / sample_rate));
    }
    return out;
}

} // namespace platform
