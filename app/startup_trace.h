// Where the start-up time goes: with TESTAP_STARTUP_TRACE=1 in the environment the program
// writes one line per phase to standard error, "testap startup: PHASE US", US being the wall
// clock in microseconds since 1970, so that a benchmark can measure from the moment it started
// the process (perf/startup_bench.sh).
#pragma once

#include <functional>

class startup_trace {
  public:
    // Off unless the environment asks for it.
    static startup_trace from_environment();

    void mark(const char* phase) const;
    bool on() const { return on_; }
    // A mark function for the parts that know nothing of the trace; empty when it is off.
    std::function<void(const char*)> marker() const;

  private:
    bool on_ = false;
};
