// The Cairo backend's text: the font table over Pango, and labels laid out once and kept, with
// the glyphs of counters placed so that a ticking number repaints only its changed digits.
#include "platform/gfx.h"
#include "platform/linux/cairo_native.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace gfx {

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

std::string font_table::family_for(std::string_view, int index) const {
    return family(index);
}

namespace {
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

} // namespace gfx
