// Whole wheel notches out of wheel deltas of any size. A notch is 120 of accumulated delta: a
// classic wheel sends 120 a report, a high-resolution one 30 (or less) four times over, and
// Windows passes either on as it came. Every part that counts notches counts them here, so that
// one notch is one notch on the ball, the counters, the plan, the records and the analysis.
#pragma once

#include <cstdint>

class wheel_notches {
  public:
    static constexpr int per_notch = 120;

    // The notches the delta completes, signed as the delta (positive: away from the user, or to
    // the right); what is left over waits for the next delta in the same direction (a turn
    // back drops it: half a notch up and one down is one down).
    int add(int delta) {
        if ((delta > 0 && rest_ < 0) || (delta < 0 && rest_ > 0))
            rest_ = 0;
        rest_ += delta;
        const std::int64_t notches = rest_ / per_notch;
        rest_ -= notches * per_notch;
        return static_cast<int>(notches);
    }
    void clear() { rest_ = 0; }

  private:
    std::int64_t rest_ = 0;
};
