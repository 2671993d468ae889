// Rectangle arithmetic: the same on every platform, whatever draws the pixels.
#include "platform/gfx.h"

#include <algorithm>

namespace gfx {

rect unite(const rect& a, const rect& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    const int l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    const int r = std::max(a.right(), b.right()), btm = std::max(a.bottom(), b.bottom());
    return {l, t, r - l, btm - t};
}

rect intersect(const rect& a, const rect& b) {
    const int l = std::max(a.x, b.x), t = std::max(a.y, b.y);
    const int r = std::min(a.right(), b.right()), btm = std::min(a.bottom(), b.bottom());
    if (r <= l || btm <= t)
        return {};
    return {l, t, r - l, btm - t};
}

} // namespace gfx
