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

bool digit_places::fit(std::string_view text) const {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return !zeroed.empty() && text.size() == zeroed.size() &&
           std::equal(text.begin(), text.end(), zeroed.begin(),
                      [&](char t, char z) { return digit(t) ? z == '0' : t == z; });
}

bool digit_places::changed(std::string_view before, std::string_view after,
                           std::vector<rect>& out) const {
    if (!fit(before) || !fit(after))
        return false;
    for (const auto& [at, box] : boxes)
        if (before[at] != after[at])
            out.push_back(box);
    return true;
}

argb unpremultiplied(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    if (a == 0 || a == 255)
        return p;
    auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

} // namespace gfx
