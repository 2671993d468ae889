// gfx: the drawing layer, over Cairo and Pango on Linux and over GDI+ on Windows.
//
// It offers what the painters need and nothing more: ARGB fills, rounded clips, dashed and
// capped lines, pies, polygons, images and text in a layout rectangle. It works on any surface,
// so render tests paint without a window. No type of a drawing library appears in this header:
// each backend defines the native types below as its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {

// The backend's pixel buffer, drawing context and font; opaque to everything else.
struct native_surface;
struct native_canvas;
struct native_font;

using argb = std::uint32_t;

struct rect {
    int x = 0, y = 0, w = 0, h = 0;

    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool empty() const { return w <= 0 || h <= 0; }
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    bool intersects(const rect& o) const {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    friend bool operator==(const rect&, const rect&) = default;
};

rect unite(const rect& a, const rect& b);
// A premultiplied pixel as 0xAARRGGBB with its colour undone from the alpha.
argb unpremultiplied(std::uint32_t premultiplied);
rect intersect(const rect& a, const rect& b);

struct point {
    int x = 0, y = 0;
    friend bool operator==(const point&, const point&) = default;
};

// An owned ARGB32 pixel buffer, premultiplied, rows top to bottom.
class surface {
  public:
    surface(int width, int height);
    ~surface();
    surface(const surface&) = delete;
    surface& operator=(const surface&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const;
    const std::uint8_t* data() const;
    std::uint8_t* data();
    // The pixel as 0xAARRGGBB, un-premultiplied; (0, 0, 0, 0) outside the surface.
    argb pixel(int x, int y) const;
    native_surface* native() const { return surface_; }
    // The surface as a PNG file's bytes, appended to `out`; false on failure.
    bool png(std::string& out) const;

  private:
    int width_, height_;
    native_surface* surface_;
};

// A decoded image; immutable once made.
class image {
  public:
    explicit image(native_surface* s);
    ~image();
    image(const image&) = delete;
    image& operator=(const image&) = delete;
    int width() const;
    int height() const;
    int stride() const;
    const std::uint8_t* data() const;
    native_surface* native() const { return surface_; }

  private:
    native_surface* surface_;
};

// Decodes PNG bytes; null when they are not a PNG the backend can read.
std::unique_ptr<image> decode_png(std::span<const std::uint8_t> bytes);

struct font_face {
    const char* family; // a family name, or "monospace" / "sans-serif"
    int pixel_size;
};

// Reads the system's font configuration and font list, which the first font table would
// otherwise wait for: any thread may do it ahead, while the window is being made.
void prepare_fonts();

// The program's fonts by index. A family that is not installed is replaced by an installed
// look-alike where one is known, else by the generic sans-serif family.
class font_table {
  public:
    explicit font_table(std::span<const font_face> faces);
    ~font_table();
    font_table(const font_table&) = delete;
    font_table& operator=(const font_table&) = delete;

    std::size_t size() const { return fonts_.size(); }
    // Null for an index outside the table: the text is then not drawn.
    const native_font* at(int index) const;
    // The family actually used for an index, for tests and diagnostics.
    std::string family(int index) const;
    // The family that draws `text` in the font of `index`: where that font lacks some of its
    // characters (Chinese in Arial), the first installed of the families Windows ships for
    // Traditional Chinese (then Simplified, then those of other systems) that has them all.
    // Pango falls back glyph by glyph by itself: there it is the font's own family.
    std::string family_for(std::string_view text, int index) const;

  private:
    std::vector<native_font*> fonts_;
};

struct extent {
    int w = 0, h = 0;
};
// The size `text` takes in a font of the table, on as many lines as it has, unwrapped: a page
// lays itself out from its text, which grows with the screen.
extent measure_text(std::string_view text, const font_table& fonts, int index);

// Whether the system has a font family of exactly this name.
bool family_installed(std::string_view family);
// How many texts this thread has drawn from the layout of their text with the digits made '0'
// (the Cairo backend's way with counters; the other backend draws every text whole). For the
// drawing tests.
std::uint64_t texts_drawn_with_own_digits();

enum class dash { solid, dash_dot };
enum class align { start = 0, center = 1, end = 2 };

struct text_style {
    const font_table* fonts = nullptr;
    int font_index = 0;
    argb color = 0xFF000000;
    align horizontal = align::start;
    align vertical = align::start;
    bool antialias = false; // a text-rendering hint of 4 asks for plain grey anti-aliasing
    bool ellipsis = false;  // one line, ended in "…" where it does not fit
};

// Where the glyphs of a text went as draw_text drew it, for a text whose digits alone change (a
// counter). Texts that differ only in their digits are drawn glyph for glyph in the same
// places; and between two texts whose places are known, only the glyphs that differ hold new
// pixels: a counter that ticks repaints a digit or two, not its whole label.
struct glyph_places {
    struct glyph {
        std::size_t at;      // its byte in the text
        bool digit;          // drawn as the text's own digit there
        std::uintptr_t font; // the font it was drawn in
        unsigned long index; // the glyph; of a digit, the '0'
        double x, y;         // its origin
        rect box;            // every pixel it can touch (a digit: any digit)
    };
    std::string zeroed; // the text with every digit a '0'; empty: nothing is known
    std::vector<glyph> glyphs;

    // Whether `text` is this text up to its digits.
    bool fit(std::string_view text) const;
};

// Adds to `out` the boxes of the glyphs that `before` drawn at `before_at` and `after` drawn at
// `after_at` do not share: where the two can differ.
void changed_glyphs(std::string_view before, const glyph_places& before_at, std::string_view after,
                    const glyph_places& after_at, std::vector<rect>& out);

// Drawing on one surface. The base clip (the update region of a paint) bounds everything
// drawn; set_clip_* replace the rest of the clip within it.
class canvas {
  public:
    explicit canvas(surface& target);
    ~canvas();
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;

    void set_base_clip(std::span<const rect> region);
    void reset_clip();
    // The region from (l, t) to (r, b), right and bottom exclusive, with rounded corners
    // whose ellipse is ew x eh, as a rounded-rectangle region of the window system.
    void set_clip_round_rect(int l, int t, int r, int b, int ew, int eh);
    void set_clip_rect(const rect& r);

    // Whether drawing inside `r` can change a pixel under the clip: what lies wholly outside
    // a frame's region need not even be worked out.
    bool may_change(const rect& r) const;

    void fill_rect(const rect& r, argb color);
    void fill_ellipse(const rect& box, argb color);
    void fill_polygon(std::span<const point> corners, argb color);
    void line(point from, point to, argb color, double width, dash style, bool round_caps);
    void draw_image(const image& img, int x, int y);
    // With `places`, also says where the text's glyphs went; it is left empty when the backend
    // drew the text some other way.
    void draw_text(std::string_view text, const rect& layout, const text_style& style,
                   glyph_places* places = nullptr);
    // Copies a rectangle of another surface of the same size to the same place.
    void copy_from(const surface& source, const rect& r);
    // Copies the pixels of source inside the clip-and-mask shape: where mask is opaque.
    void copy_masked(const surface& source, const surface& mask, const rect& r);
    // Draws a block of premultiplied ARGB pixels (`width` a row) over what is there, at
    // (x, y): one call for what would be thousands of one-pixel fills.
    void draw_pixels(int x, int y, int width, int height, const std::uint32_t* pixels);
    // Paints `color` through a block of 8-bit coverage values (`stride` bytes a row, a multiple
    // of 4) at (x, y): a quarter of the memory of ARGB pixels for a one-colour plot.
    void draw_coverage(int x, int y, int width, int height, int stride, const std::uint8_t* alpha,
                       argb color);

  private:
    friend class svg_drawing;
    explicit canvas(native_surface* target); // a surface of the backend's own
    void apply_base_clip();
    // Whether a clip to the rounded rectangle from (l, t) to (r, b) (right and bottom
    // exclusive, corners an ew x eh ellipse; 0 for none) would leave the frame's region whole.
    bool clip_keeps_region(int l, int t, int r, int b, int ew = 0, int eh = 0) const;
    native_canvas* context_;
    std::vector<rect> base_clip_;
    // A frame's clip is mostly its region alone (a widget clips to itself, and the region lies
    // inside it): set again, it would cost the backend the same work for the same clip.
    bool clip_is_base_ = true;
};

// A drawing kept as SVG (lines, fills and text as vectors) and written to a file at the end,
// where the backend can make one: on the others `begin` gives no canvas.
class svg_drawing {
  public:
    svg_drawing(int width, int height);
    ~svg_drawing();
    svg_drawing(const svg_drawing&) = delete;
    svg_drawing& operator=(const svg_drawing&) = delete;
    // The canvas to draw on, once; null where this backend writes no SVG.
    std::unique_ptr<canvas> begin();
    // Ends the drawing (the canvas from `begin` must be gone) and gives its SVG text; false
    // with the reason on failure.
    bool finish(std::string& text, std::string& error);

  private:
    native_surface* surface_ = nullptr;
    std::string text_;
};

} // namespace gfx
