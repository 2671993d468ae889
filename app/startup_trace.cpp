/*
 * from_environment() turns the variable into a flag that mark() and marker() both test first, so
 * an untraced start reads no clock.
 */
#include "app/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

startup_trace startup_trace::from_environment() {
    startup_trace t;
    const char* v = std::getenv("TESTAP_STARTUP_TRACE");
    // Just the exact text "1" turns it on; "0", "true" or an unset variable leave it off.
    t.on_ = v && std::strcmp(v, "1") == 0;
    return t;
}

void startup_trace::mark(const char* phase) const {
    if (!on_)
        return;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::fprintf(stderr, "testap startup: %s %lld\n", phase, static_cast<long long>(us));
}

std::function<void(const char*)> startup_trace::marker() const {
    if (!on_)
        return {};
    // The lambda holds its own copy, so it may outlive this object.
    return [trace = *this](const char* phase) { trace.mark(phase); };
}
