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

// A rounded corner stays within a quarter of its ellipse; a pixel more for the backends that
// round its edge outwards. With no region the frame is the whole surface, which a clip cuts.
bool canvas::clip_keeps_region(int l, int t, int r, int b, int ew, int eh) const {
    if (base_clip_.empty())
        return false;
    const int cw = std::max(ew, 0) / 2 + 1, ch = std::max(eh, 0) / 2 + 1;
    const rect bounds{l, t, r - l, b - t};
    const rect corners[] = {
        {l, t, cw, ch}, {r - cw, t, cw, ch}, {l, b - ch, cw, ch}, {r - cw, b - ch, cw, ch}};
    return std::all_of(base_clip_.begin(), base_clip_.end(), [&](const rect& q) {
        if (q.empty())
            return true;
        if (intersect(q, bounds) != q)
            return false;
        return ew <= 0 || eh <= 0 ||
               std::none_of(std::begin(corners), std::end(corners),
                            [&](const rect& c) { return c.intersects(q); });
    });
}

bool glyph_places::fit(std::string_view text) const {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return !zeroed.empty() && text.size() == zeroed.size() &&
           std::equal(text.begin(), text.end(), zeroed.begin(),
                      [&](char t, char z) { return digit(t) ? z == '0' : t == z; });
}

void changed_glyphs(std::string_view before, const glyph_places& before_at, std::string_view after,
                    const glyph_places& after_at, std::vector<rect>& out) {
    using glyph = glyph_places::glyph;
    const auto same = [&](const glyph& b, const glyph& a) {
        return b.font == a.font && b.x == a.x && b.y == a.y && b.box == a.box &&
               b.digit == a.digit && (b.digit ? before[b.at] == after[a.at] : b.index == a.index);
    };
    const auto first = static_cast<std::ptrdiff_t>(out.size());
    const auto add = [&](const rect& box) {
        // A digit that changed in place has one box for both.
        if (std::find(out.begin() + first, out.end(), box) == out.end())
            out.push_back(box);
    };
    if (&before_at == &after_at) { // the same shape: only digits can differ, in place
        for (const glyph& g : before_at.glyphs)
            if (g.digit && before[g.at] != after[g.at])
                add(g.box);
        return;
    }
    for (const glyph& b : before_at.glyphs)
        if (std::none_of(after_at.glyphs.begin(), after_at.glyphs.end(),
                         [&](const glyph& a) { return same(b, a); }))
            add(b.box);
    for (const glyph& a : after_at.glyphs)
        if (std::none_of(before_at.glyphs.begin(), before_at.glyphs.end(),
                         [&](const glyph& b) { return same(b, a); }))
            add(a.box);
}

argb unpremultiplied(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    if (a == 0 || a == 255)
        return p;
    auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

} // namespace gfx
