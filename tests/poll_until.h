// Waits for what another thread does. The limit only keeps a broken build from hanging: it is
// far beyond what any machine needs, so no test races the clock.
#pragma once

#include <chrono>
#include <thread>

template <class F>
bool poll_until(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
