#include "platform/invalid_region.h"

#include <algorithm>

namespace platform {

namespace {
bool contains(const gfx::rect& outer, const gfx::rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}
long long area(const gfx::rect& r) {
    return static_cast<long long>(r.w) * r.h;
}
} // namespace

// Reports invalidate the same few places over and over (the counters label, the lamps, the
// track's end): a rectangle already covered adds nothing, and one that overlaps another so
// much that their union is no larger than both apart joins it (the track's end, a pixel further
// at each report), which keeps the limit for rectangles far apart. Past the limit the new
// rectangle joins the one it grows least, so that two far-apart corners never become the whole
// screen.
void invalid_region::add(const gfx::rect& added) {
    if (added.empty())
        return;
    gfx::rect r = added;
    for (;;) {
        if (std::any_of(rects_.begin(), rects_.end(),
                        [&](const gfx::rect& q) { return contains(q, r); }))
            return;
        std::erase_if(rects_, [&](const gfx::rect& q) { return contains(r, q); });
        const auto joins = std::find_if(rects_.begin(), rects_.end(), [&](const gfx::rect& q) {
            return area(gfx::unite(q, r)) <= area(q) + area(r);
        });
        if (joins == rects_.end())
            break;
        r = gfx::unite(*joins, r);
        rects_.erase(joins);
    }
    if (rects_.size() < max_rects) {
        rects_.push_back(r);
        return;
    }
    const auto growth = [&](const gfx::rect& q) { return area(gfx::unite(q, r)) - area(q); };
    const auto nearest =
        std::min_element(rects_.begin(), rects_.end(), [&](const gfx::rect& a, const gfx::rect& b) {
            return growth(a) < growth(b);
        });
    *nearest = gfx::unite(*nearest, r);
}

} // namespace platform
