#include "platform/gfx.h"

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

// The opaque native types are Cairo's and Pango's own objects, cast at this boundary.
namespace {
cairo_surface_t* cairo_of(native_surface* s) {
    return reinterpret_cast<cairo_surface_t*>(s);
}
native_surface* native_of(cairo_surface_t* s) {
    return reinterpret_cast<native_surface*>(s);
}
const PangoFontDescription* pango_of(const native_font* f) {
    return reinterpret_cast<const PangoFontDescription*>(f);
}
} // namespace

// ---- surface ----------------------------------------------------------------------------

namespace {

constexpr std::size_t huge_page = 2u << 20;

struct pixel_block {
    void* base;
    std::size_t size;
};

void free_pixel_block(void* block) {
    auto* b = static_cast<pixel_block*>(block);
    munmap(b->base, b->size);
    delete b;
}

// A screen-sized layer is 8 MB: in 4 KB pages its first paint takes two thousand page faults,
// which cost a third of the start-up on a virtual machine. In huge pages (where the kernel
// offers them on request) it takes four.
cairo_surface_t* create_pixels(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (stride <= 0 || bytes < huge_page)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    const std::size_t size = (bytes + huge_page - 1) / huge_page * huge_page;
    void* raw =
        mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Aligned to a huge page: the slack before and after goes back at once.
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::size_t tail = start + size + huge_page - (aligned + size);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* base = reinterpret_cast<void*>(aligned);
    madvise(base, size, MADV_HUGEPAGE);
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(base), CAIRO_FORMAT_ARGB32, width, height, stride);
    static const cairo_user_data_key_t key{};
    auto block = std::make_unique<pixel_block>(pixel_block{base, size});
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &key, block.get(), free_pixel_block) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        munmap(base, size);
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    block.release(); // the surface frees it
    return s;
}

} // namespace

surface::surface(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      surface_(native_of(create_pixels(width_, height_))) {}

surface::~surface() {
    cairo_surface_destroy(cairo_of(surface_));
}

int surface::stride() const {
    return cairo_image_surface_get_stride(cairo_of(surface_));
}

const std::uint8_t* surface::data() const {
    cairo_surface_flush(cairo_of(surface_));
    return cairo_image_surface_get_data(cairo_of(surface_));
}

std::uint8_t* surface::data() {
    cairo_surface_flush(cairo_of(surface_));
    return cairo_image_surface_get_data(cairo_of(surface_));
}

argb surface::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    std::uint32_t p;
    std::memcpy(&p, data() + static_cast<std::size_t>(y) * stride() + x * 4, 4);
    return unpremultiplied(p);
}

namespace {
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

bool surface::png(std::string& out) const {
    return cairo_surface_write_to_png_stream(cairo_of(surface_), append_bytes, &out) ==
           CAIRO_STATUS_SUCCESS;
}

// ---- image ------------------------------------------------------------------------------

image::image(native_surface* s) : surface_(s) {}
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
struct png_reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

cairo_status_t read_png_chunk(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<png_reader*>(closure);
    if (length > r->bytes.size() - r->at)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

std::unique_ptr<image> decode_png(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return nullptr;
    png_reader reader{bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_png_chunk, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::make_unique<image>(native_of(s));
}

// ---- fonts ------------------------------------------------------------------------------

namespace {
std::vector<std::string> installed_families() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.emplace_back(pango_font_family_get_name(families[i]));
    g_free(families);
    return names;
}

bool contains_family(const std::vector<std::string>& names, std::string_view family) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return n.size() == family.size() && strncasecmp(n.data(), family.data(), n.size()) == 0;
    });
}

struct look_alike {
    const char* wanted;
    const char* substitute;
    PangoWeight weight;
};

// The Windows families the program asks for are rarely installed on Linux. These stand-ins keep
// the proportions close: Liberation Sans has Arial's metrics, DejaVu Sans is a humanist sans
// like Tahoma, and its bold weight is the closest Debian's core fonts come to Arial Black.
constexpr look_alike look_alikes[] = {
    {"Arial", "Liberation Sans", PANGO_WEIGHT_NORMAL},
    {"Tahoma", "DejaVu Sans", PANGO_WEIGHT_NORMAL},
    {"Arial Black", "DejaVu Sans", PANGO_WEIGHT_BOLD},
};

bool is_generic(std::string_view family) {
    return family == "monospace" || family == "sans-serif" || family == "serif";
}
} // namespace

void prepare_fonts() {
    // Pango keeps a font map per thread; the font configuration and its caches under them are
    // shared, and they are what takes the time.
    installed_families();
}

bool family_installed(std::string_view family) {
    return contains_family(installed_families(), family);
}

font_table::font_table(std::span<const font_face> faces) {
    const auto names = installed_families();
    for (const font_face& face : faces) {
        PangoFontDescription* d = pango_font_description_new();
        std::string family = face.family ? face.family : "sans-serif";
        PangoWeight weight = PANGO_WEIGHT_NORMAL;
        if (!is_generic(family) && !contains_family(names, family)) {
            std::string replacement = "sans-serif";
            for (const look_alike& l : look_alikes) {
                if (strcasecmp(l.wanted, family.c_str()) == 0 &&
                    contains_family(names, l.substitute)) {
                    replacement = l.substitute;
                    weight = l.weight;
                }
            }
            family = replacement;
        }
        pango_font_description_set_family(d, family.c_str());
        pango_font_description_set_weight(d, weight);
        pango_font_description_set_absolute_size(d, face.pixel_size * double(PANGO_SCALE));
        fonts_.push_back(reinterpret_cast<native_font*>(d));
    }
}

font_table::~font_table() {
    for (native_font* d : fonts_)
        pango_font_description_free(reinterpret_cast<PangoFontDescription*>(d));
}

const native_font* font_table::at(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= fonts_.size())
        return nullptr;
    return fonts_[index];
}

std::string font_table::family(int index) const {
    const native_font* d = at(index);
    return d ? pango_font_description_get_family(pango_of(d)) : std::string();
}

// ---- canvas -----------------------------------------------------------------------------

namespace {
void set_source(cairo_t* cr, argb c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                          (c & 0xFF) / 255.0, (c >> 24) / 255.0);
}

void round_rect_path(cairo_t* cr, double l, double t, double w, double h, double rx, double ry) {
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, l, t, w, h);
        return;
    }
    auto corner = [&](double cx, double cy, double a0) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    corner(l + w - rx, t + ry, -M_PI / 2);
    corner(l + w - rx, t + h - ry, 0);
    corner(l + rx, t + h - ry, M_PI / 2);
    corner(l + rx, t + ry, M_PI);
    cairo_close_path(cr);
}

PangoAlignment pango_alignment(align a) {
    switch (a) {
    case align::center:
        return PANGO_ALIGN_CENTER;
    case align::end:
        return PANGO_ALIGN_RIGHT;
    default:
        return PANGO_ALIGN_LEFT;
    }
}
} // namespace

namespace {
cairo_t* cairo_of(native_canvas* c) {
    return reinterpret_cast<cairo_t*>(c);
}
} // namespace

canvas::canvas(surface& target)
    : context_(reinterpret_cast<native_canvas*>(cairo_create(cairo_of(target.native())))) {}
canvas::canvas(native_surface* target)
    : context_(reinterpret_cast<native_canvas*>(cairo_create(cairo_of(target)))) {}
canvas::~canvas() {
    cairo_destroy(cairo_of(context_));
}

void canvas::set_base_clip(std::span<const rect> region) {
    base_clip_.assign(region.begin(), region.end());
    clip_is_base_ = false;
    reset_clip();
}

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
    if (r.x >= x2 || r.x + r.w <= x1 || r.y >= y2 || r.y + r.h <= y1)
        return false;
    return base_clip_.empty() || std::any_of(base_clip_.begin(), base_clip_.end(),
                                             [&](const rect& c) { return c.intersects(r); });
}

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
    thread_local std::map<std::array<int, 4>, std::vector<rect>> shapes;
    const std::array<int, 4> key{w, h, ew, eh};
    if (const auto found = shapes.find(key); found != shapes.end())
        return &found->second;
    if (shapes.size() >= 512)
        shapes.clear();
    std::vector<rect>& boxes = shapes[key];
    if (w <= 0 || h <= 0)
        return &boxes;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        shapes.erase(key);
        return nullptr;
    }
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    round_rect_path(cr, 0, 0, w, h, ew / 2.0, eh / 2.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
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
    boxes.insert(boxes.end(), open.begin(), open.end());
    cairo_surface_destroy(mask);
    return &boxes;
}
} // namespace

void canvas::set_clip_round_rect(int l, int t, int r, int b, int ew, int eh) {
    reset_clip();
    if (clip_keeps_region(l, t, r, b, ew, eh))
        return;
    clip_is_base_ = false;
    // Regions of the window system have hard pixel edges; so do these clips.
    cairo_t* cr = cairo_of(context_);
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
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

void canvas::set_clip_rect(const rect& r) {
    reset_clip();
    if (clip_keeps_region(r.x, r.y, r.right(), r.bottom()))
        return;
    clip_is_base_ = false;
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
        const double pattern[] = {3 * width, width, width, width};
        cairo_set_dash(cairo_of(context_), pattern, 4, 0);
        // Along the line the dashes start at a pixel's edge, or every dash and gap would cover
        // halves of two pixels and the line would show no gap; the last pixel is drawn too.
        const auto edges = [](double& a, double& b) {
            a -= a <= b ? 0.5 : -0.5;
            b += a <= b ? 0.5 : -0.5;
        };
        if (from.y == to.y)
            edges(x0, x1);
        else if (from.x == to.x)
            edges(y0, y1);
    }
    cairo_move_to(cairo_of(context_), x0, y0);
    cairo_line_to(cairo_of(context_), x1, y1);
    cairo_stroke(cairo_of(context_));
    cairo_set_dash(cairo_of(context_), nullptr, 0, 0);
}

void canvas::draw_image(const image& img, int x, int y) {
    cairo_set_source_surface(cairo_of(context_), cairo_of(img.native()), x, y);
    cairo_rectangle(cairo_of(context_), x, y, img.width(), img.height());
    cairo_fill(cairo_of(context_));
}

namespace {
// Making a Pango context costs more than laying out a label, and a label is drawn many times a
// second while a mouse moves: one context per thread and antialias mode. Bringing it up to date
// with the Cairo context marks it changed even when nothing changed, and a changed context makes
// every kept layout shape its text again when drawn: it is brought up to date only when the
// Cairo context's scale or rotation (the offset plays no part) or the kind of surface (an
// image, or the SVG of a plot, whose font options differ) is not the last one's.
PangoContext* text_context(cairo_t* cr, bool antialias) {
    struct context_in_use {
        PangoContext* context = nullptr;
        cairo_matrix_t matrix{};
        cairo_surface_type_t surface = CAIRO_SURFACE_TYPE_IMAGE;
    };
    struct contexts {
        context_in_use by_mode[2] = {};
        ~contexts() {
            for (const context_in_use& c : by_mode)
                if (c.context)
                    g_object_unref(c.context);
        }
    };
    thread_local contexts cache;
    context_in_use& in_use = cache.by_mode[antialias ? 1 : 0];
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    const cairo_surface_type_t surface = cairo_surface_get_type(cairo_get_target(cr));
    const bool same_transform = in_use.context && matrix.xx == in_use.matrix.xx &&
                                matrix.yx == in_use.matrix.yx && matrix.xy == in_use.matrix.xy &&
                                matrix.yy == in_use.matrix.yy && surface == in_use.surface;
    if (!in_use.context) {
        in_use.context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY
                                                            : CAIRO_ANTIALIAS_DEFAULT);
        pango_cairo_context_set_font_options(in_use.context, options);
        cairo_font_options_destroy(options);
    }
    if (!same_transform) {
        pango_cairo_update_context(cr, in_use.context);
        in_use.matrix = matrix;
        in_use.surface = surface;
    }
    return in_use.context;
}
} // namespace

namespace {

// The glyphs of a layout ready for cairo: for each run its font, where each glyph goes from
// the layout's origin, and which glyphs stand for a digit of the text (its byte, else -1).
struct placed_glyphs {
    struct run {
        cairo_scaled_font_t* font = nullptr;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<int> digit_at;
        std::array<unsigned long, 10> figures{};
        // The pixels each glyph can touch, from the layout's origin: for a figure, any of the
        // ten's. Texts are drawn from whole pixels, where these stay whole.
        std::vector<rect> reach;
    };
    placed_glyphs() = default;
    placed_glyphs(const placed_glyphs&) = delete;
    placed_glyphs& operator=(const placed_glyphs&) = delete;
    ~placed_glyphs() {
        for (const run& r : runs)
            cairo_scaled_font_destroy(r.font);
    }
    guint serial = 0; // of the layout they were taken from
    bool usable = false;
    std::vector<run> runs;
};

// A label laid out for one rectangle: the layout and the height of the lines kept; for a
// counter's layout (digits made '0'), its glyphs once they have been placed.
struct laid_out_text {
    PangoLayout* layout = nullptr;
    int kept_height = 0;
    std::uint64_t last_use = 0;
    std::unique_ptr<placed_glyphs> placed;
};

// Laying a label out costs Pango far more than drawing it, and most labels show the same text
// in the same place frame after frame: the layouts of the latest texts are kept, per thread as
// the contexts are, and a text that changes (a counter) costs one layout per new value.
class layout_cache {
  public:
    layout_cache() = default;
    layout_cache(const layout_cache&) = delete;
    layout_cache& operator=(const layout_cache&) = delete;
    ~layout_cache() {
        for (auto& entry : entries_)
            g_object_unref(entry.second.layout);
    }

    laid_out_text& get(PangoContext* context, std::string_view text,
                       const PangoFontDescription* font, const rect& r, const text_style& style) {
        std::string key(text);
        const std::uint32_t params[] = {
            pango_font_description_hash(font), static_cast<std::uint32_t>(r.w),
            static_cast<std::uint32_t>(r.h), static_cast<std::uint32_t>(style.horizontal),
            (style.ellipsis ? 1u : 0u) | (style.antialias ? 2u : 0u)};
        key.push_back('\0');
        key.append(reinterpret_cast<const char*>(params), sizeof params);
        auto found = entries_.find(key);
        if (found != entries_.end() &&
            !pango_font_description_equal(pango_layout_get_font_description(found->second.layout),
                                          font)) {
            g_object_unref(found->second.layout);
            entries_.erase(found);
            found = entries_.end();
        }
        if (found == entries_.end()) {
            if (entries_.size() >= capacity)
                evict_oldest();
            found = entries_.emplace(std::move(key), lay_out(context, text, font, r, style)).first;
        }
        found->second.last_use = ++uses_;
        return found->second;
    }

  private:
    static constexpr std::size_t capacity = 256;

    static laid_out_text lay_out(PangoContext* context, std::string_view text,
                                 const PangoFontDescription* font, const rect& r,
                                 const text_style& style) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_width(layout, r.w * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (style.ellipsis) {
            pango_layout_set_height(layout, -1); // one line
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
        pango_layout_set_alignment(layout, pango_alignment(style.horizontal));
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));

        // Word trimming as the window system does it: wrap at words and keep only the lines
        // that fit the rectangle whole, but never less than the first line.
        int kept_height = 0;
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            const int bottom = PANGO_PIXELS_CEIL(logical.y + logical.height);
            if (kept_height > 0 && bottom > r.h)
                break;
            kept_height = bottom;
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        return {layout, kept_height, 0, nullptr};
    }

    void evict_oldest() {
        auto oldest = entries_.begin();
        for (auto e = entries_.begin(); e != entries_.end(); ++e)
            if (e->second.last_use < oldest->second.last_use)
                oldest = e;
        g_object_unref(oldest->second.layout);
        entries_.erase(oldest);
    }

    std::unordered_map<std::string, laid_out_text> entries_;
    std::uint64_t uses_ = 0;
};

// Counters change many times a second, and laying a new text out costs Pango most of a frame's
// paint. When a plain ASCII text differs from another only in its digits, and the font's
// figures are all as wide (as the fonts in use have them), both take the same place glyph for
// glyph: the text is laid out once with every digit a '0', and drawn with the glyphs of its
// own digits put in.

thread_local std::uint64_t texts_with_own_digits = 0;

// The text with its digits made '0'; empty when it is not plain ASCII or has nothing but '0'.
// Every label is asked at every paint, so the text is copied only when it qualifies.
std::string digits_as_zeros(std::string_view text) {
    const auto non_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    const auto figure = [](char c) { return c >= '1' && c <= '9'; };
    if (std::none_of(text.begin(), text.end(), figure) ||
        std::any_of(text.begin(), text.end(), non_ascii))
        return {};
    std::string zeroed(text);
    std::replace_if(zeroed.begin(), zeroed.end(), figure, '0');
    return zeroed;
}

// The glyphs of '0' to '9' in one font, when they are all as wide.
class figure_glyphs {
  public:
    ~figure_glyphs() {
        for (auto& entry : fonts_)
            g_object_unref(entry.first);
    }
    // Null when the font's figures differ in width or do not map one to one.
    const PangoGlyph* of(PangoContext* context, PangoFont* font) {
        auto found = fonts_.find(font);
        if (found == fonts_.end()) {
            g_object_ref(font);
            found = fonts_.emplace(font, look_up(context, font)).first;
        }
        return found->second.usable ? found->second.glyph : nullptr;
    }

  private:
    struct figures {
        PangoGlyph glyph[10] = {};
        bool usable = false;
    };

    static figures look_up(PangoContext* context, PangoFont* font) {
        figures f;
        PangoFontDescription* description = pango_font_describe(font);
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, description);
        pango_layout_set_text(layout, "0123456789", 10);
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
        const auto* run =
            line && line->runs ? static_cast<PangoGlyphItem*>(line->runs->data) : nullptr;
        if (run && !line->runs->next && run->item->analysis.font == font &&
            run->glyphs->num_glyphs == 10) {
            f.usable = true;
            for (int i = 0; i < 10; ++i) {
                const PangoGlyphInfo& g = run->glyphs->glyphs[i];
                f.usable = f.usable && run->glyphs->log_clusters[i] == i &&
                           g.geometry.width == run->glyphs->glyphs[0].geometry.width;
                f.glyph[i] = g.glyph;
            }
        }
        g_object_unref(layout);
        pango_font_description_free(description);
        return f;
    }

    std::unordered_map<PangoFont*, figures> fonts_;
};

std::array<double, 4> ink_of(cairo_scaled_font_t* font, unsigned long index) {
    cairo_glyph_t glyph{index, 0, 0};
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(font, &glyph, 1, &e);
    return {e.x_bearing, e.y_bearing, e.x_bearing + e.width, e.y_bearing + e.height};
}

rect moved(const rect& r, point by) {
    return {r.x + by.x, r.y + by.y, r.w, r.h};
}

// The pixels a glyph at (gx, gy) can touch: it lands on whole pixels or is smoothed over the
// next, a pixel more on every side.
rect ink_box(double gx, double gy, const std::array<double, 4>& ink) {
    const int left = static_cast<int>(std::floor(gx + ink[0])) - 1;
    const int top = static_cast<int>(std::floor(gy + ink[1])) - 1;
    const int right = static_cast<int>(std::ceil(gx + ink[2])) + 1;
    const int bottom = static_cast<int>(std::ceil(gy + ink[3])) + 1;
    return {left, top, right - left, bottom - top};
}

// The union of the ink of the ten figures, each drawn at the origin.
std::array<double, 4> ink_of_figures(cairo_scaled_font_t* font,
                                     const std::array<unsigned long, 10>& figures) {
    std::array<double, 4> ink{0, 0, 0, 0};
    for (const unsigned long index : figures) {
        const std::array<double, 4> e = ink_of(font, index);
        ink = {std::min(ink[0], e[0]), std::min(ink[1], e[1]), std::max(ink[2], e[2]),
               std::max(ink[3], e[3])};
    }
    return ink;
}

// The glyphs of `zeroed_layout`, a layout with the digits made '0', placed as Pango would
// draw them; not usable when a run's font has figures of differing widths, a glyph is missing
// from its font or a '0' did not become the font's '0'.
std::unique_ptr<placed_glyphs> place_glyphs(PangoContext* context, PangoLayout* zeroed_layout) {
    thread_local figure_glyphs figures;
    auto placed = std::make_unique<placed_glyphs>();
    placed->serial = pango_layout_get_serial(zeroed_layout);
    if (pango_layout_is_ellipsized(zeroed_layout))
        return placed;
    const char* zeroed = pango_layout_get_text(zeroed_layout);
    const auto zeroed_size = std::strlen(zeroed);
    bool usable = true;
    PangoLayoutIter* iter = pango_layout_get_iter(zeroed_layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (!run)
            continue;
        PangoFont* font = run->item->analysis.font;
        const PangoGlyph* digit = figures.of(context, font);
        if (!digit || !PANGO_IS_CAIRO_FONT(font)) {
            usable = false;
            break;
        }
        cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
        if (!scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
            usable = false;
            break;
        }
        placed_glyphs::run out;
        out.font = cairo_scaled_font_reference(scaled);
        std::copy(digit, digit + 10, out.figures.begin());
        const std::array<double, 4> figure_ink = ink_of_figures(scaled, out.figures);
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(iter, nullptr, &logical);
        const double base_x = static_cast<double>(logical.x) / PANGO_SCALE;
        const double base_y =
            static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
        int x_position = 0;
        for (int i = 0; i < run->glyphs->num_glyphs && usable; ++i) {
            const PangoGlyphInfo& g = run->glyphs->glyphs[i];
            const int at = run->item->offset + run->glyphs->log_clusters[i];
            const int advance = g.geometry.width;
            if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
                usable = false;
            } else if (g.glyph != PANGO_GLYPH_EMPTY) {
                const bool figure =
                    at >= 0 && static_cast<std::size_t>(at) < zeroed_size && zeroed[at] == '0';
                usable = !figure || g.glyph == digit[0];
                out.glyphs.push_back(
                    {g.glyph,
                     base_x + static_cast<double>(x_position + g.geometry.x_offset) / PANGO_SCALE,
                     base_y + static_cast<double>(g.geometry.y_offset) / PANGO_SCALE});
                out.digit_at.push_back(figure ? at : -1);
                const cairo_glyph_t& placed_glyph = out.glyphs.back();
                out.reach.push_back(ink_box(placed_glyph.x, placed_glyph.y,
                                            figure ? figure_ink : ink_of(scaled, g.glyph)));
            }
            x_position += advance;
        }
        placed->runs.push_back(std::move(out));
    } while (usable && pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    placed->usable = usable;
    return placed;
}

// Draws `text` in the place of its layout with the digits made '0', from `origin`, straight
// through cairo with the glyphs placed once; false, having drawn nothing, when that
// layout does not allow it. Glyphs that cannot touch `region` (none: all can) are left out, as
// a frame that repaints a digit or two of a long counter asks.
bool show_with_own_digits(cairo_t* cr, PangoContext* context, laid_out_text& zeroed,
                          std::string_view text, point origin, std::span<const rect> region) {
    if (!zeroed.placed || zeroed.placed->serial != pango_layout_get_serial(zeroed.layout))
        zeroed.placed = place_glyphs(context, zeroed.layout);
    if (!zeroed.placed->usable)
        return false;
    ++texts_with_own_digits;
    thread_local std::vector<cairo_glyph_t> glyphs;
    for (const placed_glyphs::run& r : zeroed.placed->runs) {
        glyphs.clear();
        for (std::size_t i = 0; i < r.glyphs.size(); ++i) {
            if (!region.empty()) {
                const rect box = moved(r.reach[i], origin);
                if (std::none_of(region.begin(), region.end(),
                                 [&](const rect& q) { return q.intersects(box); }))
                    continue;
            }
            cairo_glyph_t g = r.glyphs[i];
            g.x += origin.x;
            g.y += origin.y;
            const int at = r.digit_at[i];
            if (at >= 0 && static_cast<std::size_t>(at) < text.size() && text[at] >= '0' &&
                text[at] <= '9')
                g.index = r.figures[static_cast<std::size_t>(text[at] - '0')];
            glyphs.push_back(g);
        }
        if (glyphs.empty())
            continue;
        cairo_set_scaled_font(cr, r.font);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    return true;
}

// Where the glyphs of a text drawn from `placed` at `origin` and clipped to `visible` went,
// and where each can put ink.
void find_glyph_places(const placed_glyphs& placed, point origin, const rect& visible,
                       std::string_view zeroed, glyph_places& out) {
    out.zeroed.assign(zeroed);
    out.glyphs.clear();
    for (const placed_glyphs::run& r : placed.runs)
        for (std::size_t i = 0; i < r.glyphs.size(); ++i) {
            const bool digit = r.digit_at[i] >= 0;
            const double gx = origin.x + r.glyphs[i].x, gy = origin.y + r.glyphs[i].y;
            const rect box = intersect(moved(r.reach[i], origin), visible);
            if (box.empty())
                continue;
            out.glyphs.push_back({digit ? static_cast<std::size_t>(r.digit_at[i]) : 0, digit,
                                  reinterpret_cast<std::uintptr_t>(r.font), r.glyphs[i].index, gx,
                                  gy, box});
        }
}

bool untransformed(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == 0 && m.y0 == 0;
}

} // namespace

void canvas::draw_text(std::string_view text, const rect& layout_rect, const text_style& style,
                       glyph_places* places) {
    if (places)
        *places = {};
    const PangoFontDescription* font =
        style.fonts ? pango_of(style.fonts->at(style.font_index)) : nullptr;
    if (!font || text.empty() || layout_rect.empty() || !may_change(layout_rect))
        return;
    thread_local layout_cache layouts;
    cairo_t* cr = cairo_of(context_);
    PangoContext* context = text_context(cr, style.antialias);
    // The kept lines placed in the box as the style says, and clipped to them.
    const auto draw_placed = [&](laid_out_text& laid_out, const auto& show) {
        int top = layout_rect.y;
        if (style.vertical == align::center)
            top += (layout_rect.h - laid_out.kept_height) / 2;
        else if (style.vertical == align::end)
            top += layout_rect.h - laid_out.kept_height;
        const rect visible =
            intersect(layout_rect, {layout_rect.x, top, layout_rect.w, laid_out.kept_height});
        cairo_save(cr);
        // The clip lies within the frame's region: when that is inside the lines kept, so is
        // the clip.
        if (!clip_keeps_region(visible.x, visible.y, visible.right(), visible.bottom())) {
            cairo_rectangle(cr, visible.x, visible.y, visible.w, visible.h);
            cairo_clip(cr);
        }
        set_source(cr, style.color);
        cairo_move_to(cr, layout_rect.x, top);
        const bool drawn = show(laid_out, point{layout_rect.x, top});
        cairo_restore(cr);
        // A text with no digit but '0' shares the layout of its siblings, whose glyphs may
        // have been refused: only glyphs placed and usable tell where a text went.
        if (drawn && places && laid_out.placed && laid_out.placed->usable &&
            laid_out.placed->serial == pango_layout_get_serial(laid_out.layout) &&
            untransformed(cr))
            find_glyph_places(*laid_out.placed, {layout_rect.x, top}, visible,
                              pango_layout_get_text(laid_out.layout), *places);
        return drawn;
    };
    if (const std::string zeroed = digits_as_zeros(text);
        !zeroed.empty() &&
        draw_placed(layouts.get(context, zeroed, font, layout_rect, style), [&](laid_out_text& l,
                                                                                point origin) {
            // The glyphs' reach is worked out in whole pixels: it compares with the
            // region only without a transform.
            const std::span<const rect> region =
                untransformed(cr) ? std::span<const rect>(base_clip_) : std::span<const rect>();
            return show_with_own_digits(cr, context, l, text, origin, region);
        }))
        return;
    draw_placed(layouts.get(context, text, font, layout_rect, style), [&](laid_out_text& l, point) {
        pango_cairo_show_layout(cr, l.layout);
        return true;
    });
}

std::uint64_t texts_drawn_with_own_digits() {
    return texts_with_own_digits;
}

extent measure_text(std::string_view text, const font_table& fonts, int index) {
    const PangoFontDescription* font = pango_of(fonts.at(index));
    if (!font || text.empty())
        return {};
    // Measured as an untransformed image would draw it, with the context texts are drawn with.
    struct measuring_target {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(surface);
        ~measuring_target() {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    thread_local measuring_target target;
    PangoLayout* layout = pango_layout_new(text_context(target.cr, false));
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return {w, h};
}

namespace {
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
    if (cairo_get_group_target(cr) != target || !untransformed(cr) || !plain_image(target) ||
        !plain_image(from))
        return false;
    if (from == target)
        return true;
    // Past the source's edge cairo's copy clears the target: that is left to it.
    if (intersect(r, {0, 0, source.width(), source.height()}) != r)
        return false;
    const rect inside = intersect(
        r, {0, 0, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target)});
    const rect everything[] = {inside};
    const std::span<const rect> areas =
        base_clip.empty() ? std::span<const rect>(everything) : base_clip;
    cairo_surface_flush(target);
    cairo_surface_flush(from);
    unsigned char* to_data = cairo_image_surface_get_data(target);
    const unsigned char* from_data = cairo_image_surface_get_data(from);
    const int to_stride = cairo_image_surface_get_stride(target);
    const int from_stride = cairo_image_surface_get_stride(from);
    for (const rect& area : areas) {
        const rect c = intersect(area, inside);
        for (int y = c.y; y < c.bottom(); ++y)
            std::memcpy(to_data + static_cast<std::ptrdiff_t>(y) * to_stride + c.x * 4,
                        from_data + static_cast<std::ptrdiff_t>(y) * from_stride + c.x * 4,
                        static_cast<std::size_t>(c.w) * 4);
        if (!c.empty())
            cairo_surface_mark_dirty_rectangle(target, c.x, c.y, c.w, c.h);
    }
    return true;
}
} // namespace

void canvas::copy_from(const surface& source, const rect& r) {
    if (r.empty() || (clip_is_base_ && copy_rows(cairo_of(context_), base_clip_, source, r)))
        return;
    cairo_save(cairo_of(context_));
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
    cairo_rectangle(cairo_of(context_), r.x, r.y, r.w, r.h);
    cairo_clip(cairo_of(context_));
    cairo_set_source_surface(cairo_of(context_), cairo_of(source.native()), 0, 0);
    cairo_mask_surface(cairo_of(context_), cairo_of(mask.native()), 0, 0);
    cairo_restore(cairo_of(context_));
}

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
    cairo_restore(cairo_of(context_));
    cairo_surface_destroy(block);
}

void canvas::draw_coverage(int x, int y, int width, int height, int stride,
                           const std::uint8_t* alpha, argb color) {
    if (width <= 0 || height <= 0 || !alpha || stride < width || stride % 4 != 0)
        return;
    cairo_surface_t* mask = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(alpha), CAIRO_FORMAT_A8, width, height, stride);
    cairo_save(cairo_of(context_));
    set_source(cairo_of(context_), color);
    cairo_mask_surface(cairo_of(context_), mask, x, y);
    cairo_restore(cairo_of(context_));
    cairo_surface_destroy(mask);
}

// ---- svg_drawing -------------------------------------------------------------------------

svg_drawing::svg_drawing(int width, int height) {
    cairo_surface_t* s = cairo_svg_surface_create_for_stream(
        append_bytes, &text_, std::max(width, 1), std::max(height, 1));
    // Pixels, so that the plot's sizes read as they were drawn.
    cairo_svg_surface_set_document_unit(s, CAIRO_SVG_UNIT_PX);
    surface_ = native_of(s);
}

svg_drawing::~svg_drawing() {
    cairo_surface_destroy(cairo_of(surface_));
}

std::unique_ptr<canvas> svg_drawing::begin() {
    if (cairo_surface_status(cairo_of(surface_)) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return std::unique_ptr<canvas>(new canvas(surface_));
}

bool svg_drawing::finish(std::string& text, std::string& error) {
    cairo_surface_finish(cairo_of(surface_));
    if (const cairo_status_t st = cairo_surface_status(cairo_of(surface_));
        st != CAIRO_STATUS_SUCCESS) {
        error = std::string("the drawing failed: ") + cairo_status_to_string(st);
        return false;
    }
    text = std::move(text_);
    return true;
}

} // namespace gfx
