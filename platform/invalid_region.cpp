#include "platform/invalid_region.h"

namespace platform {

void invalid_region::add(const gfx::rect& r) {
    if (r.empty())
        return;
    if (rects_.size() < max_rects) {
        rects_.push_back(r);
        return;
    }
    gfx::rect all = r;
    for (const gfx::rect& q : rects_)
        all = gfx::unite(all, q);
    rects_.assign(1, all);
}

} // namespace platform
