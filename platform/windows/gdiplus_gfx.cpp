// gfx over GDI+ (the flat API of gdiplus.dll) on the program's own pixel memory.
//
// GDI+ draws the shapes, lines and text and keeps the clip. A GDI+ object used by two threads
// at once fails with ObjectBusy, so nothing of GDI+ is shared: a surface is plain memory, each
// canvas wraps it in a bitmap and a graphics of its own, and the images, pixel blocks and
// copies between surfaces are blended here, row by row through the clip's rectangles.
#include "platform/gfx.h"
#include "platform/windows/utf16.h"

#include <windows.h>

#include <objidl.h>
#include <shlwapi.h>

#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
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

namespace {

void start_gdiplus() {
    static const bool started = [] {
        ULONG_PTR token = 0;
        GdiplusStartupInput input;
        return GdiplusStartup(&token, &input, nullptr) == Ok;
    }();
    (void)started;
}

native_surface* new_pixels(int width, int height) {
    auto* s = new native_surface{nullptr, width, height};
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    // Page-granular and zeroed by the system: a screen-sized layer starts transparent for free.
    s->pixels = static_cast<std::uint32_t*>(
        VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!s->pixels)
        throw std::bad_alloc();
    return s;
}

void free_pixels(native_surface* s) {
    if (!s)
        return;
    VirtualFree(s->pixels, 0, MEM_RELEASE);
    delete s;
}

GpBitmap* bitmap_over(const native_surface& s) {
    GpBitmap* bitmap = nullptr;
    GdipCreateBitmapFromScan0(s.width, s.height, s.width * 4, PixelFormat32bppPARGB,
                              reinterpret_cast<BYTE*>(s.pixels), &bitmap);
    return bitmap;
}

// Source over destination, both premultiplied.
std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t keep = 255 - (src >> 24);
    if (keep == 0)
        return src;
    if (keep == 255)
        return dst;
    const auto scale = [keep](std::uint32_t c) { return (c * keep + 127) / 255; };
    const std::uint32_t a = (src >> 24) + scale(dst >> 24);
    const std::uint32_t r = ((src >> 16) & 0xFF) + scale((dst >> 16) & 0xFF);
    const std::uint32_t g = ((src >> 8) & 0xFF) + scale((dst >> 8) & 0xFF);
    const std::uint32_t b = (src & 0xFF) + scale(dst & 0xFF);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A premultiplied colour scaled by a coverage of 0..255.
std::uint32_t scaled(std::uint32_t premultiplied, std::uint32_t coverage) {
    const auto s = [coverage](std::uint32_t c) { return (c * coverage + 127) / 255; };
    return (s(premultiplied >> 24) << 24) | (s((premultiplied >> 16) & 0xFF) << 16) |
           (s((premultiplied >> 8) & 0xFF) << 8) | s(premultiplied & 0xFF);
}

std::uint32_t premultiplied(argb c) {
    const std::uint32_t a = c >> 24;
    return scaled(c | 0xFF000000u, a);
}

} // namespace

// ---- surface ----------------------------------------------------------------------------

surface::surface(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      surface_(new_pixels(width_, height_)) {
    start_gdiplus();
}

surface::~surface() {
    free_pixels(surface_);
}

int surface::stride() const {
    return width_ * 4;
}

const std::uint8_t* surface::data() const {
    return reinterpret_cast<const std::uint8_t*>(surface_->pixels);
}

std::uint8_t* surface::data() {
    return reinterpret_cast<std::uint8_t*>(surface_->pixels);
}

argb surface::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return unpremultiplied(surface_->pixels[std::size_t(y) * std::size_t(width_) + std::size_t(x)]);
}

bool surface::png(std::string& out) const {
    // The PNG encoder every GDI+ has.
    static const CLSID png_encoder = {
        0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    GpBitmap* bitmap = bitmap_over(*surface_);
    if (!bitmap)
        return false;
    IStream* stream = nullptr;
    bool saved = CreateStreamOnHGlobal(nullptr, TRUE, &stream) == S_OK &&
                 GdipSaveImageToStream(bitmap, stream, &png_encoder, nullptr) == Ok;
    GdipDisposeImage(bitmap);
    STATSTG about{};
    HGLOBAL memory = nullptr;
    saved = saved && stream->Stat(&about, STATFLAG_NONAME) == S_OK &&
            GetHGlobalFromStream(stream, &memory) == S_OK;
    if (saved) {
        const void* bytes = GlobalLock(memory);
        saved = bytes != nullptr;
        if (saved)
            out.append(static_cast<const char*>(bytes),
                       static_cast<std::size_t>(about.cbSize.QuadPart));
        GlobalUnlock(memory);
    }
    if (stream)
        stream->Release();
    return saved;
}

// ---- image ------------------------------------------------------------------------------

image::image(native_surface* s) : surface_(s) {}
image::~image() {
    free_pixels(surface_);
}
int image::width() const {
    return surface_->width;
}
int image::height() const {
    return surface_->height;
}
int image::stride() const {
    return surface_->width * 4;
}
const std::uint8_t* image::data() const {
    return reinterpret_cast<const std::uint8_t*>(surface_->pixels);
}

std::unique_ptr<image> decode_png(std::span<const std::uint8_t> bytes) {
    // GDI+ decodes any format it knows; only a PNG is asked for.
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < sizeof signature || std::memcmp(bytes.data(), signature, 8) != 0 ||
        bytes.size() > 0x7FFFFFFF)
        return nullptr;
    start_gdiplus();
    IStream* stream = SHCreateMemStream(bytes.data(), UINT(bytes.size()));
    if (!stream)
        return nullptr;
    GpBitmap* decoded = nullptr;
    const bool read = GdipCreateBitmapFromStream(stream, &decoded) == Ok;
    stream->Release();
    if (!read)
        return nullptr;
    UINT w = 0, h = 0;
    GdipGetImageWidth(decoded, &w);
    GdipGetImageHeight(decoded, &h);
    if (w == 0 || h == 0 || w > 16384 || h > 16384) {
        GdipDisposeImage(decoded);
        return nullptr;
    }
    native_surface* pixels = new_pixels(int(w), int(h));
    // The decoder writes straight into the image's memory, converted to premultiplied ARGB.
    GpRect all{0, 0, INT(w), INT(h)};
    BitmapData out{};
    out.Width = w;
    out.Height = h;
    out.Stride = INT(w * 4);
    out.PixelFormat = PixelFormat32bppPARGB;
    out.Scan0 = pixels->pixels;
    const bool converted =
        GdipBitmapLockBits(decoded, &all, ImageLockModeRead | ImageLockModeUserInputBuf,
                           PixelFormat32bppPARGB, &out) == Ok;
    if (converted)
        GdipBitmapUnlockBits(decoded, &out);
    GdipDisposeImage(decoded);
    if (!converted) {
        free_pixels(pixels);
        return nullptr;
    }
    return std::make_unique<image>(pixels);
}

// ---- fonts ------------------------------------------------------------------------------

namespace {

GpFontFamily* family_named(const std::wstring& name) {
    GpFontFamily* family = nullptr;
    if (GdipCreateFontFamilyFromName(name.c_str(), nullptr, &family) != Ok)
        return nullptr;
    return family;
}

GpFontFamily* generic_family(std::string_view name) {
    GpFontFamily* family = nullptr;
    if (name == "monospace")
        GdipGetGenericFontFamilyMonospace(&family);
    else if (name == "serif")
        GdipGetGenericFontFamilySerif(&family);
    else
        GdipGetGenericFontFamilySansSerif(&family);
    return family;
}

// Any family the system has, for a system without even its generic families: text in some
// font beats no text at all.
GpFontFamily* any_installed_family() {
    GpFontCollection* installed = nullptr;
    INT count = 0;
    if (GdipNewInstalledFontCollection(&installed) != Ok ||
        GdipGetFontCollectionFamilyCount(installed, &count) != Ok || count <= 0)
        return nullptr;
    std::vector<GpFontFamily*> families(std::size_t(count), nullptr);
    INT found = 0;
    GpFontFamily* copy = nullptr;
    if (GdipGetFontCollectionFamilyList(installed, count, families.data(), &found) == Ok &&
        found > 0)
        GdipCloneFontFamily(families[0], &copy);
    return copy;
}

// The families a text falls back to where the face's own lacks its characters, best first:
// those Windows ships for Traditional Chinese, then for Simplified Chinese and Japanese, then
// those of other systems (Wine takes the host's fonts).
constexpr const wchar_t* fallback_families[] = {L"Microsoft JhengHei UI",
                                                L"Microsoft JhengHei",
                                                L"PMingLiU",
                                                L"MingLiU",
                                                L"Microsoft YaHei UI",
                                                L"Microsoft YaHei",
                                                L"SimSun",
                                                L"Yu Gothic UI",
                                                L"Meiryo",
                                                L"MS Gothic",
                                                L"Noto Sans CJK TC",
                                                L"Noto Sans TC",
                                                L"Source Han Sans TC",
                                                L"WenQuanYi Micro Hei",
                                                L"WenQuanYi Zen Hei",
                                                L"Droid Sans Fallback",
                                                L"Arial Unicode MS"};

// What an installed family has glyphs for, from GDI (GDI+ cannot tell); null where GDI cannot
// say.
std::shared_ptr<const unicode_coverage> coverage_of(const std::wstring& family) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return nullptr;
    LOGFONTW wanted{};
    wanted.lfHeight = -32;
    wanted.lfCharSet = DEFAULT_CHARSET;
    family.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    std::shared_ptr<unicode_coverage> out;
    if (HFONT font = CreateFontIndirectW(&wanted)) {
        const HGDIOBJ before = SelectObject(dc, font);
        if (const DWORD size = GetFontUnicodeRanges(dc, nullptr); size >= sizeof(GLYPHSET)) {
            std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
            auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
            if (GetFontUnicodeRanges(dc, set)) {
                out = std::make_shared<unicode_coverage>();
                for (DWORD i = 0; i < set->cRanges; ++i) {
                    const WCRANGE& r = set->ranges[i];
                    if (r.cGlyphs > 0)
                        out->ranges.emplace_back(r.wcLow, wchar_t(r.wcLow + r.cGlyphs - 1));
                }
                std::sort(out->ranges.begin(), out->ranges.end());
            }
        }
        SelectObject(dc, before);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return out;
}

// Latin, Greek's neighbours below it and the controls: every face the program names has them.
// Halves of a character beyond the Basic Multilingual Plane are not judged (GDI lists none):
// one rare character must not keep the rest of a text from its fallback.
bool surely_covered(wchar_t c) {
    return c < 0x0370 || (c >= 0xD800 && c <= 0xDFFF);
}

// The font that draws the whole of `text`: the face's own where it has every character, else
// the first fallback that has every character it lacks, else the face's own. With in_use held.
const fallback_font* fallback_for(const native_font& f, std::wstring_view text) {
    if (!f.coverage)
        return nullptr;
    const auto lacks = [&](wchar_t c) { return !surely_covered(c) && !f.coverage->covers(c); };
    if (std::none_of(text.begin(), text.end(), lacks))
        return nullptr;
    for (fallback_font& other : f.fallbacks) {
        const bool has_all = std::all_of(text.begin(), text.end(), [&](wchar_t c) {
            return !lacks(c) || other.coverage->covers(c);
        });
        if (!has_all)
            continue;
        if (!other.font)
            if (GpFontFamily* family = family_named(other.family)) {
                GdipCreateFont(family, f.pixel_size, f.style, UnitPixel, &other.font);
                GdipDeleteFontFamily(family);
            }
        if (other.font)
            return &other;
    }
    return nullptr;
}

GpFont* font_for(const native_font& f, std::wstring_view text) {
    const fallback_font* other = fallback_for(f, text);
    return other ? other->font : f.font;
}

bool is_generic(std::string_view family) {
    return family == "monospace" || family == "sans-serif" || family == "serif";
}

struct chosen_family {
    GpFontFamily* family = nullptr;
    bool bold = false;
};

// The family asked for; else, for Arial Black, bold Arial; else the generic family of its
// kind; else the sans-serif families every Windows has; else whatever is installed.
chosen_family choose_family(const std::string& wanted) {
    if (!is_generic(wanted))
        if (GpFontFamily* f = family_named(platform::wide_of(wanted)))
            return {f, false};
    const bool black = _stricmp(wanted.c_str(), "Arial Black") == 0;
    if (black)
        if (GpFontFamily* f = family_named(L"Arial"))
            return {f, true};
    if (GpFontFamily* f = generic_family(wanted))
        return {f, black};
    for (const wchar_t* common : {L"Tahoma", L"Arial", L"Segoe UI"})
        if (GpFontFamily* f = family_named(common))
            return {f, black};
    return {any_installed_family(), black};
}

} // namespace

void prepare_fonts() {
    start_gdiplus();
    if (GpFontFamily* family = generic_family("sans-serif"))
        GdipDeleteFontFamily(family);
}

std::uint64_t texts_drawn_with_own_digits() {
    return 0;
}

bool family_installed(std::string_view family) {
    start_gdiplus();
    GpFontFamily* found = family_named(platform::wide_of(family));
    if (found)
        GdipDeleteFontFamily(found);
    return found != nullptr;
}

font_table::font_table(std::span<const font_face> faces) {
    start_gdiplus();
    std::vector<fallback_font> fallbacks;
    for (const wchar_t* name : fallback_families)
        if (family_installed(platform::utf8_of(name)))
            if (auto coverage = coverage_of(name))
                fallbacks.push_back({name, std::move(coverage), nullptr});
    for (const font_face& face : faces) {
        const chosen_family chosen = choose_family(face.family ? face.family : "sans-serif");
        auto* font = new native_font;
        if (chosen.family) {
            WCHAR name[LF_FACESIZE] = {};
            GdipGetFamilyName(chosen.family, name, LANG_NEUTRAL);
            font->family = platform::utf8_of(name);
            font->coverage = coverage_of(name);
            font->pixel_size = REAL(face.pixel_size);
            font->style = chosen.bold ? FontStyleBold : FontStyleRegular;
            GdipCreateFont(chosen.family, font->pixel_size, font->style, UnitPixel, &font->font);
            GdipDeleteFontFamily(chosen.family);
            for (const fallback_font& other : fallbacks)
                if (other.family != name)
                    font->fallbacks.push_back(other);
        }
        fonts_.push_back(font);
    }
}

font_table::~font_table() {
    for (native_font* f : fonts_) {
        for (fallback_font& other : f->fallbacks)
            if (other.font)
                GdipDeleteFont(other.font);
        if (f->font)
            GdipDeleteFont(f->font);
        delete f;
    }
}

const native_font* font_table::at(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= fonts_.size())
        return nullptr;
    return fonts_[index];
}

std::string font_table::family(int index) const {
    const native_font* f = at(index);
    return f ? f->family : std::string();
}

std::string font_table::family_for(std::string_view text, int index) const {
    const native_font* f = at(index);
    if (!f)
        return {};
    const std::wstring wide = platform::wide_of(text);
    std::lock_guard lk(f->in_use);
    const fallback_font* other = fallback_for(*f, wide);
    return other ? platform::utf8_of(other->family) : f->family;
}

// ---- canvas -----------------------------------------------------------------------------

canvas::canvas(surface& target) : context_(new native_canvas) {
    context_->target = target.native();
    context_->bitmap = bitmap_over(*context_->target);
    if (context_->bitmap)
        GdipGetImageGraphicsContext(context_->bitmap, &context_->graphics);
    if (GpGraphics* g = context_->graphics) {
        GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
        GdipSetPageUnit(g, UnitPixel);
    }
}

canvas::~canvas() {
    if (context_->graphics)
        GdipDeleteGraphics(context_->graphics);
    if (context_->bitmap)
        GdipDisposeImage(context_->bitmap);
    delete context_;
}

void canvas::set_base_clip(std::span<const rect> region) {
    base_clip_.assign(region.begin(), region.end());
    clip_is_base_ = false;
    reset_clip();
}

void canvas::apply_base_clip() {
    GpGraphics* g = context_->graphics;
    if (!g || base_clip_.empty())
        return;
    GpRegion* clip = nullptr;
    const GpRect first{base_clip_[0].x, base_clip_[0].y, base_clip_[0].w, base_clip_[0].h};
    if (GdipCreateRegionRectI(&first, &clip) != Ok)
        return;
    for (std::size_t i = 1; i < base_clip_.size(); ++i) {
        const GpRect r{base_clip_[i].x, base_clip_[i].y, base_clip_[i].w, base_clip_[i].h};
        GdipCombineRegionRectI(clip, &r, CombineModeUnion);
    }
    GdipSetClipRegion(g, clip, CombineModeReplace);
    GdipDeleteRegion(clip);
}

void canvas::reset_clip() {
    if (clip_is_base_)
        return;
    if (context_->graphics)
        GdipResetClip(context_->graphics);
    apply_base_clip();
    clip_is_base_ = true;
}

void canvas::set_clip_round_rect(int l, int t, int r, int b, int ew, int eh) {
    reset_clip();
    // The window system's rounded region leaves out its last column and row.
    if (clip_keeps_region(l, t, r - 1, b - 1, ew, eh))
        return;
    clip_is_base_ = false;
    GpGraphics* g = context_->graphics;
    if (!g)
        return;
    // The window system's own rounded region, hard pixel edges and all.
    HRGN round = CreateRoundRectRgn(l, t, r, b, ew, eh);
    GpRegion* clip = nullptr;
    if (round && GdipCreateRegionHrgn(round, &clip) == Ok) {
        GdipSetClipRegion(g, clip, CombineModeIntersect);
        GdipDeleteRegion(clip);
    }
    if (round)
        DeleteObject(round);
}

void canvas::set_clip_rect(const rect& r) {
    reset_clip();
    if (clip_keeps_region(r.x, r.y, r.right(), r.bottom()))
        return;
    clip_is_base_ = false;
    if (context_->graphics)
        GdipSetClipRectI(context_->graphics, r.x, r.y, std::max(r.w, 0), std::max(r.h, 0),
                         CombineModeIntersect);
}

namespace {

// GDI+ puts pixel (x, y)'s centre at (x, y); the painters put its corner there, as regions
// and the other backends do. Shapes are moved by half a pixel here rather than with the pixel
// offset mode, which not every GDI+ applies to lines.
REAL edge(int v) {
    return REAL(v) - 0.5f;
}

// The rectangles of the current clip within `bounds` and the surface.
std::vector<rect> clip_rects(native_canvas& c, const rect& bounds) {
    const rect on_surface = intersect(bounds, {0, 0, c.target->width, c.target->height});
    std::vector<rect> out;
    if (on_surface.empty() || !c.graphics)
        return out;
    GpRegion* clip = nullptr;
    GpMatrix* identity = nullptr;
    if (GdipCreateRegion(&clip) != Ok)
        return out;
    GdipCreateMatrix(&identity);
    const GpRect limit{on_surface.x, on_surface.y, on_surface.w, on_surface.h};
    UINT count = 0;
    if (GdipGetClip(c.graphics, clip) == Ok &&
        GdipCombineRegionRectI(clip, &limit, CombineModeIntersect) == Ok &&
        GdipGetRegionScansCount(clip, &count, identity) == Ok && count > 0) {
        std::vector<GpRect> scans(count);
        INT filled = 0;
        GdipGetRegionScansI(clip, scans.data(), &filled, identity);
        for (INT i = 0; i < filled; ++i)
            out.push_back(
                intersect({scans[i].X, scans[i].Y, scans[i].Width, scans[i].Height}, on_surface));
    }
    if (identity)
        GdipDeleteMatrix(identity);
    GdipDeleteRegion(clip);
    return out;
}

// Calls blend(destination row, x, y, count) for each clipped run of pixels inside `area`.
template <typename Blend>
void for_each_clipped_run(native_canvas& c, const rect& area, Blend blend) {
    if (c.graphics)
        GdipFlush(c.graphics, FlushIntentionSync);
    for (const rect& r : clip_rects(c, area)) {
        if (r.empty())
            continue;
        for (int y = r.y; y < r.bottom(); ++y)
            blend(c.target->pixels + std::size_t(y) * std::size_t(c.target->width), r.x, y, r.w);
    }
}

struct solid_brush {
    explicit solid_brush(argb color) { GdipCreateSolidFill(color, &brush); }
    ~solid_brush() {
        if (brush)
            GdipDeleteBrush(brush);
    }
    GpSolidFill* brush = nullptr;
};

StringAlignment string_alignment(align a) {
    switch (a) {
    case align::center:
        return StringAlignmentCenter;
    case align::end:
        return StringAlignmentFar;
    default:
        return StringAlignmentNear;
    }
}

} // namespace

void canvas::fill_rect(const rect& r, argb color) {
    if (r.empty() || !context_->graphics)
        return;
    solid_brush fill(color);
    GdipFillRectangle(context_->graphics, fill.brush, edge(r.x), edge(r.y), REAL(r.w), REAL(r.h));
}

void canvas::fill_ellipse(const rect& box, argb color) {
    if (box.empty() || !context_->graphics)
        return;
    solid_brush fill(color);
    GdipFillEllipse(context_->graphics, fill.brush, edge(box.x), edge(box.y), REAL(box.w),
                    REAL(box.h));
}

void canvas::fill_polygon(std::span<const point> corners, argb color) {
    if (corners.size() < 3 || !context_->graphics)
        return;
    std::vector<GpPointF> points;
    points.reserve(corners.size());
    for (const point& p : corners)
        points.push_back({edge(p.x), edge(p.y)});
    solid_brush fill(color);
    GdipFillPolygon(context_->graphics, fill.brush, points.data(), INT(points.size()),
                    FillModeAlternate);
}

void canvas::line(point from, point to, argb color, double width, dash style, bool round_caps) {
    GpGraphics* g = context_->graphics;
    if (!g)
        return;
    GpPen* pen = nullptr;
    if (GdipCreatePen1(color, REAL(width), UnitPixel, &pen) != Ok)
        return;
    const GpLineCap cap = round_caps ? LineCapRound : LineCapFlat;
    GdipSetPenStartCap(pen, cap);
    GdipSetPenEndCap(pen, cap);
    // Through pixel centres: a line along integer coordinates covers whole pixels.
    REAL x0 = REAL(from.x), y0 = REAL(from.y), x1 = REAL(to.x), y1 = REAL(to.y);
    if (style == dash::dash_dot) {
        // In widths of the pen: dash, gap, dot, gap.
        const REAL pattern[] = {3, 1, 1, 1};
        GdipSetPenDashArray(pen, pattern, 4);
        // The dashes start at a pixel's edge and the last pixel is drawn too, as elsewhere.
        const auto edges = [](REAL& a, REAL& b) {
            a -= a <= b ? 0.5f : -0.5f;
            b += a <= b ? 0.5f : -0.5f;
        };
        if (from.y == to.y)
            edges(x0, x1);
        else if (from.x == to.x)
            edges(y0, y1);
    }
    GdipDrawLine(g, pen, x0, y0, x1, y1);
    GdipDeletePen(pen);
}

void canvas::draw_image(const image& img, int x, int y) {
    draw_pixels(x, y, img.width(), img.height(),
                reinterpret_cast<const std::uint32_t*>(img.data()));
}

bool canvas::may_change(const rect& r) const {
    return base_clip_.empty() || std::any_of(base_clip_.begin(), base_clip_.end(),
                                             [&](const rect& c) { return c.intersects(r); });
}

void canvas::draw_text(std::string_view text, const rect& layout_rect, const text_style& style,
                       glyph_places* places) {
    if (places)
        *places = {};
    const native_font* font = style.fonts ? style.fonts->at(style.font_index) : nullptr;
    GpGraphics* g = context_->graphics;
    if (!font || !font->font || text.empty() || layout_rect.empty() || !g)
        return;
    // One line break is one '\n': not every GDI+ takes "\r\n" as one.
    std::wstring wtext = platform::wide_of(text);
    std::erase(wtext, L'\r');
    std::lock_guard lk(font->in_use);
    GpFont* drawing = font_for(*font, wtext);
    // Only lines that fit whole are drawn, but never less than the first: a rectangle lower than
    // one line still shows that line, cut off.
    REAL line_height = 0;
    GdipGetFontHeight(drawing, g, &line_height);
    const INT flags = (REAL(layout_rect.h) >= line_height ? StringFormatFlagsLineLimit : 0) |
                      (style.ellipsis ? StringFormatFlagsNoWrap : 0);
    GpStringFormat* format = nullptr;
    if (GdipCreateStringFormat(flags, LANG_NEUTRAL, &format) != Ok)
        return;
    GdipSetStringFormatAlign(format, string_alignment(style.horizontal));
    GdipSetStringFormatLineAlign(format, string_alignment(style.vertical));
    GdipSetStringFormatTrimming(format, style.ellipsis ? StringTrimmingEllipsisCharacter
                                                       : StringTrimmingWord);
    GdipSetTextRenderingHint(g, style.antialias ? TextRenderingHintAntiAlias
                                                : TextRenderingHintSystemDefault);
    const RectF box{edge(layout_rect.x), edge(layout_rect.y), REAL(layout_rect.w),
                    REAL(layout_rect.h)};
    solid_brush ink(style.color);
    GdipDrawString(g, wtext.c_str(), INT(wtext.size()), drawing, &box, format, ink.brush);
    GdipDeleteStringFormat(format);
}

extent measure_text(std::string_view text, const font_table& fonts, int index) {
    const native_font* font = fonts.at(index);
    if (!font || !font->font || text.empty())
        return {};
    std::wstring wtext = platform::wide_of(text);
    std::erase(wtext, L'\r');
    GpBitmap* bitmap = nullptr;
    GpGraphics* g = nullptr;
    GpStringFormat* format = nullptr;
    GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppPARGB, nullptr, &bitmap);
    if (bitmap)
        GdipGetImageGraphicsContext(bitmap, &g);
    if (g)
        GdipSetPageUnit(g, UnitPixel);
    if (!g || GdipCreateStringFormat(StringFormatFlagsNoWrap, LANG_NEUTRAL, &format) != Ok) {
        if (g)
            GdipDeleteGraphics(g);
        if (bitmap)
            GdipDisposeImage(bitmap);
        return {};
    }
    const RectF unbounded{0, 0, 1e6f, 1e6f};
    RectF box{};
    {
        std::lock_guard lk(font->in_use);
        GdipMeasureString(g, wtext.c_str(), INT(wtext.size()), font_for(*font, wtext), &unbounded,
                          format, &box, nullptr, nullptr);
    }
    GdipDeleteStringFormat(format);
    GdipDeleteGraphics(g);
    GdipDisposeImage(bitmap);
    return {int(std::ceil(box.Width)), int(std::ceil(box.Height))};
}

void canvas::copy_from(const surface& source, const rect& r) {
    const native_surface* from = source.native();
    const rect inside = intersect(r, {0, 0, from->width, from->height});
    for_each_clipped_run(*context_, inside, [from](std::uint32_t* row, int x, int y, int n) {
        std::memcpy(row + x, from->pixels + std::size_t(y) * std::size_t(from->width) + x,
                    std::size_t(n) * 4);
    });
}

void canvas::copy_masked(const surface& source, const surface& mask, const rect& r) {
    const native_surface* from = source.native();
    const native_surface* shape = mask.native();
    const rect inside = intersect(intersect(r, {0, 0, from->width, from->height}),
                                  {0, 0, shape->width, shape->height});
    for_each_clipped_run(*context_, inside, [&](std::uint32_t* row, int x, int y, int n) {
        const std::uint32_t* src = from->pixels + std::size_t(y) * std::size_t(from->width);
        const std::uint32_t* cover = shape->pixels + std::size_t(y) * std::size_t(shape->width);
        for (int i = x; i < x + n; ++i)
            row[i] = over(scaled(src[i], cover[i] >> 24), row[i]);
    });
}

void canvas::draw_pixels(int x, int y, int width, int height, const std::uint32_t* pixels) {
    if (width <= 0 || height <= 0 || !pixels)
        return;
    for_each_clipped_run(
        *context_, {x, y, width, height}, [&](std::uint32_t* row, int from, int at_y, int n) {
            const std::uint32_t* src = pixels + std::size_t(at_y - y) * std::size_t(width);
            for (int i = from; i < from + n; ++i)
                row[i] = over(src[i - x], row[i]);
        });
}

void canvas::draw_coverage(int x, int y, int width, int height, int stride,
                           const std::uint8_t* alpha, argb color) {
    if (width <= 0 || height <= 0 || !alpha || stride < width || stride % 4 != 0)
        return;
    const std::uint32_t ink = premultiplied(color);
    for_each_clipped_run(
        *context_, {x, y, width, height}, [&](std::uint32_t* row, int from, int at_y, int n) {
            const std::uint8_t* cover = alpha + std::size_t(at_y - y) * std::size_t(stride);
            for (int i = from; i < from + n; ++i)
                if (cover[i - x])
                    row[i] = over(scaled(ink, cover[i - x]), row[i]);
        });
}

// ---- svg_drawing -------------------------------------------------------------------------

// GDI+ draws into bitmaps and metafiles only: this backend writes no SVG.
svg_drawing::svg_drawing(int, int) {}
svg_drawing::~svg_drawing() = default;

std::unique_ptr<canvas> svg_drawing::begin() {
    return nullptr;
}

bool svg_drawing::finish(std::string&, std::string& error) {
    error = "this build writes plots as PNG only";
    return false;
}

} // namespace gfx
