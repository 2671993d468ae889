// gfx over GDI+ (the flat API of gdiplus.dll) on the program's own pixel memory.
//
// GDI+ draws the shapes, lines and text and keeps the clip. A GDI+ object used by two threads
// at once fails with ObjectBusy, so nothing of GDI+ is shared: a surface is plain memory, each
// canvas wraps it in a bitmap and a graphics of its own, and the images, pixel blocks and
// copies between surfaces are blended here, row by row through the clip's rectangles.
#include "platform/windows/gdiplus_native.h"

#include <shlwapi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace gfx {

namespace {

// The caller owns the result and gives it back through free_pixels. Both sizes must be above zero,
// since VirtualAlloc refuses a request for no bytes: surface raises them to 1, and decode_png
// turns an empty picture away first.
native_surface* new_pixels(int width, int height) {
    auto* s = new native_surface{nullptr, width, height};
    // Each factor is widened before the multiplication: 32768 by 16384 pixels take 2^31 bytes, one
    // more than an int can hold.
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
    // MEM_RELEASE wants the very address VirtualAlloc returned and a size of 0; with any other
    // size the call fails and the memory stays taken.
    VirtualFree(s->pixels, 0, MEM_RELEASE);
    delete s;
}

// The bitmap uses the surface's pixels in place and copies nothing, so what GDI+ draws into it is
// at once in the surface. The pixels must outlive the bitmap, which the caller disposes of; null
// when GDI+ cannot make it.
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
    // A premultiplied source without alpha has no colour either, so the destination stays as it
    // is.
    if (keep == 255)
        return dst;
    // Adding 127 before dividing rounds to the nearest value. Half-covering red 0x80800000 over
    // opaque blue 0xFF0000FF: keep is 127, the blue's 255 scales to 127, alpha is 128 + 127 = 255,
    // and the result is 0xFF80007F. No sum passes 255 as long as no source channel exceeds its
    // alpha; otherwise it would carry into the next channel.
    const auto scale = [keep](std::uint32_t c) { return (c * keep + 127) / 255; };
    const std::uint32_t a = (src >> 24) + scale(dst >> 24);
    const std::uint32_t r = ((src >> 16) & 0xFF) + scale((dst >> 16) & 0xFF);
    const std::uint32_t g = ((src >> 8) & 0xFF) + scale((dst >> 8) & 0xFF);
    const std::uint32_t b = (src & 0xFF) + scale(dst & 0xFF);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A premultiplied colour scaled by a coverage of 0..255.
std::uint32_t scaled(std::uint32_t premultiplied, std::uint32_t coverage) {
    // Alpha is scaled along with the colours, which keeps the result premultiplied: 0xFF804000 at
    // coverage 128 becomes 0x80402000.
    const auto s = [coverage](std::uint32_t c) { return (c * coverage + 127) / 255; };
    return (s(premultiplied >> 24) << 24) | (s((premultiplied >> 16) & 0xFF) << 16) |
           (s((premultiplied >> 8) & 0xFF) << 8) | s(premultiplied & 0xFF);
}

std::uint32_t premultiplied(argb c) {
    const std::uint32_t a = c >> 24;
    // Alpha is set to 255 first so that scaling by a brings it back to exactly a; left as it was,
    // it would be multiplied by itself and 128 would end as 64. Example: 0x80FF0000 becomes
    // 0x80800000.
    return scaled(c | 0xFF000000u, a);
}

} // namespace

// ---- surface ----------------------------------------------------------------------------

surface::surface(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      surface_(new_pixels(width_, height_)) {
    // A canvas starts nothing itself: it can only be made over a surface, so GDI+ is running by
    // then.
    start_gdiplus();
}

surface::~surface() {
    free_pixels(surface_);
}

int surface::stride() const {
    // Rows are packed without padding; the pixel arithmetic below relies on it and finds (x, y) at
    // y * width + x.
    return width_ * 4;
}

const std::uint8_t* surface::data() const {
    return reinterpret_cast<const std::uint8_t*>(surface_->pixels);
}

std::uint8_t* surface::data() {
    return reinterpret_cast<std::uint8_t*>(surface_->pixels);
}

argb surface::pixel(int x, int y) const {
    // A place outside the surface reads as transparent instead of touching memory beyond the
    // pixels.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return unpremultiplied(surface_->pixels[std::size_t(y) * std::size_t(width_) + std::size_t(x)]);
}

// The encoded bytes are appended to what `out` already holds; when a step fails, nothing is added.
bool surface::png(std::string& out) const {
    // The PNG encoder every GDI+ has.
    static const CLSID png_encoder = {
        0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    GpBitmap* bitmap = bitmap_over(*surface_);
    if (!bitmap)
        return false;
    IStream* stream = nullptr;
    // TRUE makes the stream free its memory block on the last Release, so the bytes have to be
    // copied out before that.
    bool saved = CreateStreamOnHGlobal(nullptr, TRUE, &stream) == S_OK &&
                 GdipSaveImageToStream(bitmap, stream, &png_encoder, nullptr) == Ok;
    GdipDisposeImage(bitmap);
    STATSTG about{};
    HGLOBAL memory = nullptr;
    // The length comes from the stream's own Stat, because the memory block behind it can be
    // larger than what was written.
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
    // An image owns the pixels it was made with, so they must come from new_pixels and belong to
    // nothing else.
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
    // The length is tested first, so the comparison never reads past a short input. The upper
    // limit keeps the cast to UINT below from cutting the size.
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
    // Checked before any memory is taken for the pixels: at the limit a picture needs 16384 *
    // 16384 * 4 bytes, which is 1 GiB, and its stride still fits an INT.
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
    // ImageLockModeUserInputBuf is what makes GDI+ use the Scan0 and Stride set above; without it
    // the pixels would go to a buffer of its own and the image would stay blank.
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
    // From here the image owns the pixels, and nothing of GDI+ is left in it.
    return std::make_unique<image>(pixels);
}

// ---- canvas -----------------------------------------------------------------------------

canvas::canvas(surface& target) : context_(new native_canvas) {
    // The canvas only borrows the surface's pixels, so the surface must outlive it.
    context_->target = target.native();
    context_->bitmap = bitmap_over(*context_->target);
    // When the bitmap or the graphics cannot be made, graphics stays null; the drawing methods
    // test for that and draw nothing.
    if (context_->bitmap)
        GdipGetImageGraphicsContext(context_->bitmap, &context_->graphics);
    if (GpGraphics* g = context_->graphics) {
        GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
        GdipSetPageUnit(g, UnitPixel);
    }
}

canvas::~canvas() {
    // The graphics goes before the bitmap it draws into.
    if (context_->graphics)
        GdipDeleteGraphics(context_->graphics);
    if (context_->bitmap)
        GdipDisposeImage(context_->bitmap);
    delete context_;
}

void canvas::set_base_clip(std::span<const rect> region) {
    base_clip_.assign(region.begin(), region.end());
    // Without this, reset_clip would take the old base clip for the current one and return before
    // applying the new rectangles.
    clip_is_base_ = false;
    reset_clip();
}

void canvas::apply_base_clip() {
    GpGraphics* g = context_->graphics;
    // An empty base clip means no limit: reset_clip has already opened the clip to everything.
    if (!g || base_clip_.empty())
        return;
    GpRegion* clip = nullptr;
    const GpRect first{base_clip_[0].x, base_clip_[0].y, base_clip_[0].w, base_clip_[0].h};
    if (GdipCreateRegionRectI(&first, &clip) != Ok)
        return;
    // The union grows from the first rectangle because a region made by GdipCreateRegion starts
    // out infinite, and adding to that would limit nothing.
    for (std::size_t i = 1; i < base_clip_.size(); ++i) {
        const GpRect r{base_clip_[i].x, base_clip_[i].y, base_clip_[i].w, base_clip_[i].h};
        GdipCombineRegionRectI(clip, &r, CombineModeUnion);
    }
    GdipSetClipRegion(g, clip, CombineModeReplace);
    GdipDeleteRegion(clip);
}

void canvas::reset_clip() {
    // clip_is_base_ spares the GDI+ calls while nothing has narrowed the clip since the last
    // reset.
    if (clip_is_base_)
        return;
    if (context_->graphics)
        GdipResetClip(context_->graphics);
    apply_base_clip();
    clip_is_base_ = true;
}

void canvas::set_clip_round_rect(int l, int t, int r, int b, int ew, int eh) {
    // Back to the base first, so that each clip narrows the base and not the clip set before it:
    // clips do not nest.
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
    // GDI+ makes its own region from the GDI one, so both are deleted separately.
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
    // Tells the next reset_clip that there is a narrower clip to undo.
    clip_is_base_ = false;
    if (context_->graphics)
        GdipSetClipRectI(context_->graphics, r.x, r.y, std::max(r.w, 0), std::max(r.h, 0),
                         CombineModeIntersect);
}

namespace {

// The rectangles of the current clip within `bounds` and the surface.
std::vector<rect> clip_rects(native_canvas& c, const rect& bounds) {
    // This bound is what keeps the direct pixel writes inside the surface's memory. A block at
    // (-10, 5) of 30 by 20 on a 100 by 50 surface comes down to (0, 5), 20 by 20.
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
    // GdipGetClip fills a copy, so narrowing it to `limit` leaves the canvas's own clip alone. The
    // identity matrix keeps the scans in pixel coordinates.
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
    // GDI+ may still hold back earlier shapes. They must be in memory before the pixels are read
    // and written directly, or they could land on top of what is blended after them.
    if (c.graphics)
        GdipFlush(c.graphics, FlushIntentionSync);
    for (const rect& r : clip_rects(c, area)) {
        if (r.empty())
            continue;
        // The row pointer stands at column 0 of the surface, not at the run, so `blend` indexes it
        // with x itself.
        for (int y = r.y; y < r.bottom(); ++y)
            blend(c.target->pixels + std::size_t(y) * std::size_t(c.target->width), r.x, y, r.w);
    }
}

} // namespace

void canvas::fill_rect(const rect& r, argb color) {
    if (r.empty() || !context_->graphics)
        return;
    solid_brush fill(color);
    // Only the corner moves by half a pixel, not the size: x 10 and width 5 span 9.5 to 14.5,
    // which covers pixels 10 to 14 whole and leaves no blurred edge under anti-aliasing.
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
    // With the alternate rule, parts that a self-crossing outline encloses an even number of times
    // stay unfilled.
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
        // The pattern grows with the pen: at width 2 it is 6 pixels drawn, 2 left, 2 drawn, 2
        // left, and repeats every 12.
        GdipSetPenDashArray(pen, pattern, 4);
        // The dashes start at a pixel's edge and the last pixel is drawn too, as elsewhere.
        const auto edges = [](REAL& a, REAL& b) {
            // Lengthens the line by half a pixel at both ends, whichever way it runs: 10 to 20
            // becomes 9.5 to 20.5, and 20 to 10 becomes 20.5 to 9.5. Equal ends give one whole
            // pixel.
            a -= a <= b ? 0.5f : -0.5f;
            b += a <= b ? 0.5f : -0.5f;
        };
        // Only level and upright lines are lengthened; a slanted one keeps its ends at the pixel
        // centres.
        if (from.y == to.y)
            edges(x0, x1);
        else if (from.x == to.x)
            edges(y0, y1);
    }
    GdipDrawLine(g, pen, x0, y0, x1, y1);
    GdipDeletePen(pen);
}

void canvas::draw_image(const image& img, int x, int y) {
    // An image's rows are packed, as draw_pixels expects of its block.
    draw_pixels(x, y, img.width(), img.height(),
                reinterpret_cast<const std::uint32_t*>(img.data()));
}

bool canvas::may_change(const rect& r) const {
    // Judged by the base clip alone, not by a narrower clip set since, so true does not promise
    // that a pixel will change. With no base clip everything may.
    return base_clip_.empty() || std::any_of(base_clip_.begin(), base_clip_.end(),
                                             [&](const rect& c) { return c.intersects(r); });
}

void canvas::copy_from(const surface& source, const rect& r) {
    const native_surface* from = source.native();
    // Source and target share the same coordinates. This keeps the reads inside the source, while
    // clip_rects keeps the writes inside the target.
    const rect inside = intersect(r, {0, 0, from->width, from->height});
    for_each_clipped_run(*context_, inside, [from](std::uint32_t* row, int x, int y, int n) {
        // A plain copy, alpha included: transparent source pixels replace what was there instead
        // of letting it show through.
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
        // Only the mask's alpha counts, not its colour: at 255 the source is blended in full, at 0
        // the target's pixel stays.
        for (int i = x; i < x + n; ++i)
            row[i] = over(scaled(src[i], cover[i] >> 24), row[i]);
    });
}

void canvas::draw_pixels(int x, int y, int width, int height, const std::uint32_t* pixels) {
    if (width <= 0 || height <= 0 || !pixels)
        return;
    for_each_clipped_run(
        *context_, {x, y, width, height}, [&](std::uint32_t* row, int from, int at_y, int n) {
            // Clipping can start a run inside the block, so the block's own origin is taken off
            // again: for a block at x -3 the run starts at column 0 and reads src[3].
            const std::uint32_t* src = pixels + std::size_t(at_y - y) * std::size_t(width);
            for (int i = from; i < from + n; ++i)
                row[i] = over(src[i - x], row[i]);
        });
}

void canvas::draw_coverage(int x, int y, int width, int height, int stride,
                           const std::uint8_t* alpha, argb color) {
    // A stride shorter than a row, or not a multiple of 4, has the whole block refused rather than
    // drawn askew.
    if (width <= 0 || height <= 0 || !alpha || stride < width || stride % 4 != 0)
        return;
    // Premultiplied once for the whole block; each pixel then only scales it. Opaque red at
    // coverage 128 gives 0x80800000, which is blended like any other source pixel.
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
    // Callers must test for null before drawing.
    return nullptr;
}

bool svg_drawing::finish(std::string&, std::string& error) {
    // Fails whatever was drawn, and leaves the output string untouched.
    error = "this build writes plots as PNG only";
    return false;
}

} // namespace gfx
