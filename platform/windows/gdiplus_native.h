// What the GDI+ backend's drawing and its text share: the native objects behind gfx's types,
// and the small helpers both use.
#pragma once

#include "platform/gfx.h"

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gfx {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

struct native_surface {
    std::uint32_t* pixels = nullptr; // premultiplied ARGB, width * 4 bytes a row
    int width = 0, height = 0;
};

struct native_canvas {
    GpBitmap* bitmap = nullptr;
    GpGraphics* graphics = nullptr;
    native_surface* target = nullptr;
};

// The characters of the Basic Multilingual Plane a font has glyphs for, as GDI lists them.
struct unicode_coverage {
    std::vector<std::pair<wchar_t, wchar_t>> ranges; // first and last, sorted
    bool covers(wchar_t c) const {
        const auto after = std::upper_bound(
            ranges.begin(), ranges.end(), c,
            [](wchar_t v, const std::pair<wchar_t, wchar_t>& r) { return v < r.first; });
        return after != ranges.begin() && c <= std::prev(after)->second;
    }
};

// A family that draws what the face's own lacks, its font made when a text first needs it.
struct fallback_font {
    std::wstring family;
    std::shared_ptr<const unicode_coverage> coverage;
    GpFont* font = nullptr;
};

struct native_font {
    GpFont* font = nullptr;
    std::string family;
    std::shared_ptr<const unicode_coverage> coverage; // null: unknown, taken as whole
    REAL pixel_size = 0;
    INT style = FontStyleRegular;
    mutable std::mutex in_use; // one GdipDrawString with it at a time; guards the fallbacks
    mutable std::vector<fallback_font> fallbacks;
};

// GDI+ is started once, by whatever needs it first.
inline void start_gdiplus() {
    static const bool started = [] {
        ULONG_PTR token = 0;
        GdiplusStartupInput input;
        return GdiplusStartup(&token, &input, nullptr) == Ok;
    }();
    (void)started;
}

// GDI+ puts pixel (x, y)'s centre at (x, y); the painters put its corner there, as regions
// and the other backends do. Shapes are moved by half a pixel here rather than with the pixel
// offset mode, which not every GDI+ applies to lines.
inline REAL edge(int v) {
    return REAL(v) - 0.5f;
}

struct solid_brush {
    explicit solid_brush(argb color) { GdipCreateSolidFill(color, &brush); }
    ~solid_brush() {
        if (brush)
            GdipDeleteBrush(brush);
    }
    GpSolidFill* brush = nullptr;
};

inline StringAlignment string_alignment(align a) {
    switch (a) {
    case align::center:
        return StringAlignmentCenter;
    case align::end:
        return StringAlignmentFar;
    default:
        return StringAlignmentNear;
    }
}

} // namespace gfx
