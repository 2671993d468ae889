// Rectangle and pixel arithmetic: the same on every platform, whatever draws the pixels.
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

argb unpremultiplied(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    if (a == 0 || a == 255)
        return p;
    auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

} // namespace gfx
