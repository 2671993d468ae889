// The millisecond clock that stamps reports: CLOCK_MONOTONIC in milliseconds, low 32 bits.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

inline std::uint32_t ms_of(const timespec& ts) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

inline std::uint32_t ms_clock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ms_of(ts);
}

} // namespace platform
