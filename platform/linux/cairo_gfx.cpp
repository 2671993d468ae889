// The Cairo backend of the drawing layer: surfaces, images, clips, shapes, copies and the SVG
// of a plot. Its text (fonts, labels, the glyphs of counters) is in cairo_text.cpp.
#include "platform/gfx.h"
#include "platform/linux/cairo_native.h"

#include <algorithm>
#include <array>
#include <cairo-svg.h>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <pango/pangocairo.h>
#include <strings.h>
#include <sys/mman.h>
#include <unordered_map>
#include <vector>

namespace gfx {

// ---- surface ----------------------------------------------------------------------------

namespace {

// Two MiB, used three ways below: the smallest surface worth a mapping of its own, the unit its
// size is rounded up to, and the alignment of its start.
constexpr std::size_t huge_page = 2u << 20;

// The mapping under a surface from create_pixels. Cairo is handed only a pointer to the pixels, so
// the rounded length that munmap needs is kept here.
struct pixel_block {
    void* base;
    std::size_t size;
};

// Cairo calls this when the last reference to the surface goes, so the pixels outlive a context
// that still draws on them.
void free_pixel_block(void* block) {
    auto* b = static_cast<pixel_block*>(block);
    munmap(b->base, b->size);
    delete b;
}

// A screen-sized layer is 8 MB: in 4 KB pages its first paint takes two thousand page faults,
// which cost a third of the start-up on a virtual machine. In huge pages (where the kernel
// offers them on request) it takes four.
cairo_surface_t* create_pixels(int width, int height) {
    // Cairo answers -1 for a width it cannot take. Cast to size_t that would make an enormous byte
    // count, so the test below looks at the stride as well as the size.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (stride <= 0 || bytes < huge_page)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Rounded up to whole huge pages. 1920 x 1080 has a stride of 7680 and needs 8,294,400 bytes,
    // which becomes four pages or 8,388,608.
    const std::size_t size = (bytes + huge_page - 1) / huge_page * huge_page;
    // One huge page more than needed, so that an aligned run of `size` bytes fits wherever the
    // kernel places the mapping. Anonymous memory starts as zeros, so the surface begins
    // transparent, as one made by cairo does.
    void* raw =
        mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Aligned to a huge page: the slack before and after goes back at once.
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    // A start of 0x7f0000001000 moves up to 0x7f0000200000: 0x1ff000 bytes go back in front, and
    // the 0x1000 left of the extra page go back behind.
    const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::size_t tail = start + size + huge_page - (aligned + size);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* base = reinterpret_cast<void*>(aligned);
    // Only a hint, so its result is not looked at: if the kernel declines, the same memory works
    // in ordinary pages. It comes before the first paint, because pages already touched would have
    // been faulted in small.
    madvise(base, size, MADV_HUGEPAGE);
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(base), CAIRO_FORMAT_ARGB32, width, height, stride);
    // Cairo tells user data apart by the key's address, not its contents, so the key has to be
    // static.
    static const cairo_user_data_key_t key{};
    auto block = std::make_unique<pixel_block>(pixel_block{base, size});
    // A failed creation yields an error surface, on which attaching the data fails too. In either
    // case cairo has not taken the block: the unique_ptr frees the record, and the mapping is
    // released by hand after the surface that points into it.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &key, block.get(), free_pixel_block) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        munmap(base, size);
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    // From here free_pixel_block deletes the record; keeping it in the unique_ptr as well would
    // free it twice.
    block.release(); // the surface frees it
    return s;
}

} // namespace

// A side of zero or less becomes one pixel, so an empty window still gets a surface that can be
// drawn on.
surface::surface(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      surface_(native_of(create_pixels(width_, height_))) {}

surface::~surface() {
    cairo_surface_destroy(cairo_of(surface_));
}

int surface::stride() const {
    return cairo_image_surface_get_stride(cairo_of(surface_));
}

// The flush finishes drawing that cairo may still hold back; without it the memory could lag
// behind the calls already made.
const std::uint8_t* surface::data() const {
    cairo_surface_flush(cairo_of(surface_));
    return cairo_image_surface_get_data(cairo_of(surface_));
}

std::uint8_t* surface::data() {
    cairo_surface_flush(cairo_of(surface_));
    return cairo_image_surface_get_data(cairo_of(surface_));
}

// Outside the surface the answer is 0, fully transparent. Inside, the stored premultiplied value
// is converted back: 0x80400000 has alpha 128 and red 64, and (64 * 255 + 64) / 128 gives 128, so
// 0x80800000 is returned.
argb surface::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    std::uint32_t p;
    // Four bytes per pixel: with a stride of 400, pixel (3, 2) starts at byte 812. Copying the
    // bytes avoids reading them through a pointer of another type.
    std::memcpy(&p, data() + static_cast<std::size_t>(y) * stride() + x * 4, 4);
    return unpremultiplied(p);
}

namespace {
// Cairo's write callback for both PNG and SVG output. The closure must point to a std::string that
// lives as long as the stream; each chunk goes on its end.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

// Appends to `out` without clearing it, so earlier contents stay in front. After a false result it
// may hold part of a PNG.
bool surface::png(std::string& out) const {
    return cairo_surface_write_to_png_stream(cairo_of(surface_), append_bytes, &out) ==
           CAIRO_STATUS_SUCCESS;
}

// ---- image ------------------------------------------------------------------------------

image::image(native_surface* s) : surface_(s) {}
// The image owns the reference it was constructed with and gives it up here.
image::~image() {
    cairo_surface_destroy(cairo_of(surface_));
}
int image::width() const {
    return cairo_image_surface_get_width(cairo_of(surface_));
}
int image::height() const {
    return cairo_image_surface_get_height(cairo_of(surface_));
}
int image::stride() const {
    return cairo_image_surface_get_stride(cairo_of(surface_));
}
const std::uint8_t* image::data() const {
    return cairo_image_surface_get_data(cairo_of(surface_));
}

namespace {
// Read position in the encoded bytes. `at` stays at or below bytes.size(), which keeps the
// subtraction in read_png_chunk from wrapping.
struct png_reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// Cairo expects exactly `length` bytes or an error, so a short remainder is refused whole: at
// position 90 of 100, a request for 16 fails and the position stays put.
cairo_status_t read_png_chunk(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<png_reader*>(closure);
    if (length > r->bytes.size() - r->at)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

// Null for empty input and for bytes cairo cannot decode; otherwise the returned image owns the
// decoded surface.
std::unique_ptr<image> decode_png(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return nullptr;
    png_reader reader{bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_png_chunk, &reader);
    // Cairo reports failure through the surface's status rather than a null pointer, and the error
    // surface is destroyed like another.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::make_unique<image>(native_of(s));
}

// ---- canvas -----------------------------------------------------------------------------

namespace {

// Adds the outline to the current path and leaves filling or clipping to the caller. Radii are
// capped at half a side, so opposite corners meet but do not cross: a width of 10 turns rx 8 into
// 5.
void round_rect_path(cairo_t* cr, double l, double t, double w, double h, double rx, double ry) {
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, l, t, w, h);
        return;
    }
    // A quarter of the unit circle, stretched to the corner's ellipse. Restoring the matrix does
    // not disturb the path, whose points were already transformed when added.
    auto corner = [&](double cx, double cy, double a0) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
        cairo_restore(cr);
    };
    // Without a new sub-path the first arc would be joined by a line to whatever point the path
    // last ended at. The corners then run clockwise from the top right, with y pointing down, and
    // cairo draws the straight sides between them.
    cairo_new_sub_path(cr);
    corner(l + w - rx, t + ry, -M_PI / 2);
    corner(l + w - rx, t + h - ry, 0);
    corner(l + rx, t + h - ry, M_PI / 2);
    corner(l + rx, t + ry, M_PI);
    cairo_close_path(cr);
}

} // namespace

canvas::canvas(surface& target)
    : context_(reinterpret_cast<native_canvas*>(cairo_create(cairo_of(target.native())))) {}
canvas::canvas(native_surface* target)
    : context_(reinterpret_cast<native_canvas*>(cairo_create(cairo_of(target)))) {}
canvas::~canvas() {
    cairo_destroy(cairo_of(context_));
}

// Keeps its own copy of the rectangles. The flag is cleared first because reset_clip returns early
// when it is set, which would leave the old region in force.
void canvas::set_base_clip(std::span<const rect> region) {
    base_clip_.assign(region.begin(), region.end());
    clip_is_base_ = false;
    reset_clip();
}

// Cairo intersects a new clip with the current one, so this must follow cairo_reset_clip. All
// rectangles go into one path, since clipping to each in turn would leave only their common part.
// An empty list means no limit.
void canvas::apply_base_clip() {
    if (base_clip_.empty())
        return;
    for (const rect& r : base_clip_)
        cairo_rectangle(cairo_of(context_), r.x, r.y, r.w, r.h);
    cairo_clip(cairo_of(context_));
}

// A frame paints only what changed, and text outside it would still cost Pango a walk over its
// glyphs: the clip's extents and each rectangle of the frame's region are asked.
bool canvas::may_change(const rect& r) const {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cairo_of(context_), &x1, &y1, &x2, &y2);
    // Edges are half-open: a rectangle starting at x = 100 shares no pixel with a clip ending at
    // 100.
    if (r.x >= x2 || r.x + r.w <= x1 || r.y >= y2 || r.y + r.h <= y1)
        return false;
    // The extents are one bounding box, which also spans the gaps between the region's rectangles;
    // this finds text that lies wholly in such a gap.
    return base_clip_.empty() || std::any_of(base_clip_.begin(), base_clip_.end(),
                                             [&](const rect& c) { return c.intersects(r); });
}

// Returns to the base clip, at no cost if it is already in force. Code that narrows the clip must
// clear clip_is_base_, or the narrower clip would stay and copy_from would take its fast path past
// it.
void canvas::reset_clip() {
    if (clip_is_base_)
        return;
    cairo_reset_clip(cairo_of(context_));
    apply_base_clip();
    clip_is_base_ = true;
}

namespace {
// A rounded-rectangle region of w x h with hard pixel edges, as the boxes of its rows from its
// top-left corner. Cairo keeps a clip of whole-pixel rectangles as a region, but a curved one
// as a mask that every later drawing is composed through, at several times the cost: so the
// path is filled once per size without anti-aliasing, which samples the pixels as a clip of it
// would, and the clip is made of the rows that came out.
const std::vector<rect>* round_rect_boxes(int w, int h, int ew, int eh) {
    // One cache per thread needs no lock. The returned pointer holds only until a later call on
    // the same thread empties the cache, so callers use it at once.
    thread_local std::map<std::array<int, 4>, std::vector<rect>> shapes;
    const std::array<int, 4> key{w, h, ew, eh};
    if (const auto found = shapes.find(key); found != shapes.end())
        return &found->second;
    if (shapes.size() >= 512)
        shapes.clear();
    // The entry is made before the shape is known. For a size without area it stays empty, and a
    // clip made of no boxes hides everything.
    std::vector<rect>& boxes = shapes[key];
    if (w <= 0 || h <= 0)
        return &boxes;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        // The empty entry must go, or the next call would find it and clip everything away. Null
        // sends the caller to the path instead.
        shapes.erase(key);
        return nullptr;
    }
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // `ew` and `eh` are the full width and height of the corner's ellipse, hence the halves: 9
    // gives a radius of 4.5.
    round_rect_path(cr, 0, 0, w, h, ew / 2.0, eh / 2.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    // `row` holds the runs of filled pixels in the current line; `open` holds the boxes still
    // growing downwards from the lines above.
    std::vector<rect> row, open;
    for (int y = 0; y < h; ++y) {
        row.clear();
        const unsigned char* line = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w;) {
            if (!line[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < w && line[x])
                ++x;
            row.push_back({start, y, x - start, 1});
        }
        const bool same =
            row.size() == open.size() &&
            std::equal(row.begin(), row.end(), open.begin(),
                       [](const rect& a, const rect& b) { return a.x == b.x && a.w == b.w; });
        if (same) {
            for (rect& b : open)
                ++b.h;
            continue;
        }
        boxes.insert(boxes.end(), open.begin(), open.end());
        open = row;
    }
    // The loop stores boxes only when the runs change, so the last group is still open here.
    boxes.insert(boxes.end(), open.begin(), open.end());
    cairo_surface_destroy(mask);
    return &boxes;
}
} // namespace

// Replaces an earlier clip rather than nesting in it, as it starts again from the base clip. `r`
// and `b` are exclusive edges.
void canvas::set_clip_round_rect(int l, int t, int r, int b, int ew, int eh) {
    reset_clip();
    // A shape that cuts nothing from the region needs no clip of its own. The flag stays set, so
    // copy_from can still copy rows.
    if (clip_keeps_region(l, t, r, b, ew, eh))
        return;
    clip_is_base_ = false;
    // Regions of the window system have hard pixel edges; so do these clips.
    cairo_t* cr = cairo_of(context_);
    // The boxes are relative to the shape's corner, so one cached size serves wherever it is
    // drawn.
    if (const std::vector<rect>* boxes = round_rect_boxes(r - l, b - t, ew, eh)) {
        for (const rect& box : *boxes)
            cairo_rectangle(cr, l + box.x, t + box.y, box.w, box.h);
    } else {
        // Too large to be laid out once (cairo keeps images under 32768 pixels a side): the
        // path itself, sampled the same way.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        round_rect_path(cr, l, t, r - l, b - t, ew / 2.0, eh / 2.0);
    }
    cairo_clip(cr);
    // Antialiasing is context state that cairo_clip has already used; left off, it would give
    // later ellipses and lines jagged edges.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

void canvas::set_clip_rect(const rect& r) {
    reset_clip();
    if (clip_keeps_region(r.x, r.y, r.right(), r.bottom()))
        return;
    clip_is_base_ = false;
    // A negative size would extend the rectangle to the other side of its origin. Held at zero, it
    // gives a clip that lets nothing through.
    cairo_rectangle(cairo_of(context_), r.x, r.y, std::max(r.w, 0), std::max(r.h, 0));
    cairo_clip(cairo_of(context_));
}

void canvas::fill_rect(const rect& r, argb color) {
    if (r.empty())
        return;
    set_source(cairo_of(context_), color);
    cairo_rectangle(cairo_of(context_), r.x, r.y, r.w, r.h);
    cairo_fill(cairo_of(context_));
}

// A unit circle scaled to the box: {10, 20, 30, 10} gives centre (25, 25) and radii 15 and 5. The
// matrix is restored before the fill, and the path survives that.
void canvas::fill_ellipse(const rect& box, argb color) {
    if (box.empty())
        return;
    set_source(cairo_of(context_), color);
    cairo_save(cairo_of(context_));
    cairo_translate(cairo_of(context_), box.x + box.w / 2.0, box.y + box.h / 2.0);
    cairo_scale(cairo_of(context_), box.w / 2.0, box.h / 2.0);
    cairo_arc(cairo_of(context_), 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cairo_of(context_));
    cairo_fill(cairo_of(context_));
}

// Fewer than three corners enclose no area. Coordinates are taken as pixel edges, without the
// half-pixel shift that line() applies.
void canvas::fill_polygon(std::span<const point> corners, argb color) {
    if (corners.size() < 3)
        return;
    set_source(cairo_of(context_), color);
    cairo_move_to(cairo_of(context_), corners[0].x, corners[0].y);
    for (std::size_t i = 1; i < corners.size(); ++i)
        cairo_line_to(cairo_of(context_), corners[i].x, corners[i].y);
    cairo_close_path(cairo_of(context_));
    cairo_fill(cairo_of(context_));
}

void canvas::line(point from, point to, argb color, double width, dash style, bool round_caps) {
    set_source(cairo_of(context_), color);
    cairo_set_line_width(cairo_of(context_), width);
    cairo_set_line_cap(cairo_of(context_), round_caps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    // Pixel centres: a line along integer coordinates covers whole pixels.
    double x0 = from.x + 0.5, y0 = from.y + 0.5, x1 = to.x + 0.5, y1 = to.y + 0.5;
    if (style == dash::dash_dot) {
        // Dash, gap, dot, gap, in proportion to the line: a width of 2 gives 6, 2, 2, 2.
        const double pattern[] = {3 * width, width, width, width};
        cairo_set_dash(cairo_of(context_), pattern, 4, 0);
        // Along the line the dashes start at a pixel's edge, or every dash and gap would cover
        // halves of two pixels and the line would show no gap; the last pixel is drawn too.
        const auto edges = [](double& a, double& b) {
            // From x 10 to 20 the centres 10.5 and 20.5 become 10 and 21, eleven whole pixels.
            // Drawn the other way, 20.5 and 10.5 become 21 and 10, the same pixels.
            a -= a <= b ? 0.5 : -0.5;
            b += a <= b ? 0.5 : -0.5;
        };
        // Only horizontal and vertical lines are moved; a slanted one has no pixel edge along its
        // direction to start from.
        if (from.y == to.y)
            edges(x0, x1);
        else if (from.x == to.x)
            edges(y0, y1);
    }
    cairo_move_to(cairo_of(context_), x0, y0);
    cairo_line_to(cairo_of(context_), x1, y1);
    cairo_stroke(cairo_of(context_));
    // The dash pattern stays in the context, so without this the next solid line would be dashed
    // too.
    cairo_set_dash(cairo_of(context_), nullptr, 0, 0);
}

// Blends over what is there, within the current clip. The source is shifted by (x, y) so that the
// image's first pixel lands on the rectangle's corner.
void canvas::draw_image(const image& img, int x, int y) {
    cairo_set_source_surface(cairo_of(context_), cairo_of(img.native()), x, y);
    cairo_rectangle(cairo_of(context_), x, y, img.width(), img.height());
    cairo_fill(cairo_of(context_));
}

namespace {
// Whether pixel (x, y) really lies at y * stride + x * 4: that takes an image in memory, four
// bytes per pixel, and no device offset or scale between drawing coordinates and pixels.
bool plain_image(cairo_surface_t* s) {
    double dx = 0, dy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(s, &dx, &dy);
    cairo_surface_get_device_scale(s, &sx, &sy);
    return cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE &&
           cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32 && dx == 0 && dy == 0 &&
           sx == 1 && sy == 1;
}

// Under a clip of whole rectangles (`base_clip`, or none) a copy is rows of memory: cairo's way
// through its compositor costs a frame of small changes more than the pixels do.
bool copy_rows(cairo_t* cr, std::span<const rect> base_clip, const surface& source, const rect& r) {
    cairo_surface_t* target = cairo_get_target(cr);
    cairo_surface_t* from = cairo_of(source.native());
    // Within a pushed group, drawing goes to the group's surface instead of the target, and under
    // a transform the rectangle is not in pixels. False means nothing was touched and cairo must
    // do the copy.
    if (cairo_get_group_target(cr) != target || !untransformed(cr) || !plain_image(target) ||
        !plain_image(from))
        return false;
    // Source and target use the same coordinates, so copying a surface onto itself changes
    // nothing, and memcpy must not be given overlapping memory.
    if (from == target)
        return true;
    // Past the source's edge cairo's copy clears the target: that is left to it.
    if (intersect(r, {0, 0, source.width(), source.height()}) != r)
        return false;
    // Memory copies have no clipping of their own, so the rectangle is cut to the target's bounds
    // first.
    const rect inside = intersect(
        r, {0, 0, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target)});
    const rect everything[] = {inside};
    const std::span<const rect> areas =
        base_clip.empty() ? std::span<const rect>(everything) : base_clip;
    // Both surfaces are flushed before their memory is touched: pending drawing must be in the
    // source to be copied, and must not land on the target afterwards.
    cairo_surface_flush(target);
    cairo_surface_flush(from);
    unsigned char* to_data = cairo_image_surface_get_data(target);
    const unsigned char* from_data = cairo_image_surface_get_data(from);
    const int to_stride = cairo_image_surface_get_stride(target);
    const int from_stride = cairo_image_surface_get_stride(from);
    for (const rect& area : areas) {
        // With area {0,0,50,50} and inside {40,40,100,100}, c is {40,40,10,10}: ten rows of 40
        // bytes. No overlap gives an empty rectangle and the loop does not run.
        const rect c = intersect(area, inside);
        for (int y = c.y; y < c.bottom(); ++y)
            std::memcpy(to_data + static_cast<std::ptrdiff_t>(y) * to_stride + c.x * 4,
                        from_data + static_cast<std::ptrdiff_t>(y) * from_stride + c.x * 4,
                        static_cast<std::size_t>(c.w) * 4);
        // Tells cairo that these pixels changed behind its back, so that it drops what it may have
        // cached of them.
        if (!c.empty())
            cairo_surface_mark_dirty_rectangle(target, c.x, c.y, c.w, c.h);
    }
    return true;
}
} // namespace

// The row copy knows only the base clip's rectangles, so it is tried only while that clip is in
// force; a narrower one would be painted over.
void canvas::copy_from(const surface& source, const rect& r) {
    if (r.empty() || (clip_is_base_ && copy_rows(cairo_of(context_), base_clip_, source, r)))
        return;
    cairo_save(cairo_of(context_));
    // Replaces the target's pixels, alpha included, where the default operator would blend a
    // translucent source over them. The restore brings the default back.
    cairo_set_operator(cairo_of(context_), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cairo_of(context_), cairo_of(source.native()), 0, 0);
    cairo_rectangle(cairo_of(context_), r.x, r.y, r.w, r.h);
    cairo_fill(cairo_of(context_));
    cairo_restore(cairo_of(context_));
}

void canvas::copy_masked(const surface& source, const surface& mask, const rect& r) {
    if (r.empty())
        return;
    cairo_save(cairo_of(context_));
    // cairo_mask_surface paints wherever the clip allows, so `r` has to be a clip here. The
    // restore undoes it, which keeps clip_is_base_ true to the facts.
    cairo_rectangle(cairo_of(context_), r.x, r.y, r.w, r.h);
    cairo_clip(cairo_of(context_));
    cairo_set_source_surface(cairo_of(context_), cairo_of(source.native()), 0, 0);
    cairo_mask_surface(cairo_of(context_), cairo_of(mask.native()), 0, 0);
    cairo_restore(cairo_of(context_));
}

// Wraps the caller's memory without copying it. The pixels are premultiplied, rows follow each
// other without padding, and the const_cast is only for cairo's signature, as the block serves as
// a source.
void canvas::draw_pixels(int x, int y, int width, int height, const std::uint32_t* pixels) {
    if (width <= 0 || height <= 0 || !pixels)
        return;
    cairo_surface_t* block = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels)), CAIRO_FORMAT_ARGB32,
        width, height, width * 4);
    cairo_save(cairo_of(context_));
    cairo_set_source_surface(cairo_of(context_), block, x, y);
    cairo_rectangle(cairo_of(context_), x, y, width, height);
    cairo_fill(cairo_of(context_));
    // Brings back the previous source, which lets go of the context's hold on `block` before it is
    // destroyed and the caller takes its memory back.
    cairo_restore(cairo_of(context_));
    cairo_surface_destroy(block);
}

void canvas::draw_coverage(int x, int y, int width, int height, int stride,
                           const std::uint8_t* alpha, argb color) {
    // Cairo wants A8 rows aligned to four bytes: a width of 10 passes with a stride of 12, while a
    // stride of 10 draws nothing.
    if (width <= 0 || height <= 0 || !alpha || stride < width || stride % 4 != 0)
        return;
    cairo_surface_t* mask = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(alpha), CAIRO_FORMAT_A8, width, height, stride);
    cairo_save(cairo_of(context_));
    set_source(cairo_of(context_), color);
    // The colour is laid on in proportion to each byte: 0 leaves the pixel alone, 255 applies the
    // colour in full.
    cairo_mask_surface(cairo_of(context_), mask, x, y);
    cairo_restore(cairo_of(context_));
    cairo_surface_destroy(mask);
}

// ---- svg_drawing -------------------------------------------------------------------------

svg_drawing::svg_drawing(int width, int height) {
    // Cairo keeps the address of text_ and writes to it as the drawing proceeds, so the string
    // must stay in place for the surface's lifetime.
    cairo_surface_t* s = cairo_svg_surface_create_for_stream(
        append_bytes, &text_, std::max(width, 1), std::max(height, 1));
    // Pixels, so that the plot's sizes read as they were drawn.
    cairo_svg_surface_set_document_unit(s, CAIRO_SVG_UNIT_PX);
    surface_ = native_of(s);
}

// If finish was not called, destroying the surface may still write output; text_ is alive then,
// since members go only after this body.
svg_drawing::~svg_drawing() {
    cairo_surface_destroy(cairo_of(surface_));
}

// Null when the surface could not be made. Drawing on the canvas has to be done before finish,
// after which the surface takes no more.
std::unique_ptr<canvas> svg_drawing::begin() {
    if (cairo_surface_status(cairo_of(surface_)) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return std::unique_ptr<canvas>(new canvas(surface_));
}

bool svg_drawing::finish(std::string& text, std::string& error) {
    // The document is complete only once the surface is finished, so this comes before the status
    // check and before text_ is taken.
    cairo_surface_finish(cairo_of(surface_));
    if (const cairo_status_t st = cairo_surface_status(cairo_of(surface_));
        st != CAIRO_STATUS_SUCCESS) {
        error = std::string("the drawing failed: ") + cairo_status_to_string(st);
        return false;
    }
    // Moves the text out, so it can be fetched once. On failure `text` is left as it was and only
    // `error` is set.
    text = std::move(text_);
    return true;
}

} // namespace gfx
