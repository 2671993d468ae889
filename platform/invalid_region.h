// The region of a window waiting to be painted: a short list of rectangles, since one larger
// paint is cheaper than many small ones past a few dozen. Not thread-safe: the window guards it
// with its own lock.
#pragma once

#include "platform/gfx.h"

#include <utility>
#include <vector>

namespace platform {

class invalid_region {
  public:
    static constexpr std::size_t max_rects = 24;

    void add(const gfx::rect& added);
    void set(const gfx::rect& r) { rects_.assign(1, r); }
    bool empty() const { return rects_.empty(); }
    std::vector<gfx::rect> take() { return std::exchange(rects_, {}); }

  private:
    std::vector<gfx::rect> rects_;
};

} // namespace platform
