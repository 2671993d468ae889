/*
 * Backs the timing interface with the standard library's thread sleep and steady clock.
 */
#include "hid/hid_bus.h"

#include <chrono>
#include <thread>

namespace hid {

void system_timing::sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint32_t system_timing::tick_ms() {
    // The cast wraps after about 49.7 days; unsigned differences between ticks stay right across
    // one wrap.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace hid
