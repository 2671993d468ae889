// The four widget painters. Each draws one widget onto the composite layer from its record and
// changes nothing.
#include "widgets/paint.h"

#include <algorithm>
#include <cstdio>

namespace {

// Values other than 1 and 2, negative ones included, give start.
gfx::align to_align(int a) {
    return a == 1 ? gfx::align::center : a == 2 ? gfx::align::end : gfx::align::start;
}

gfx::text_style style(const paint_context& ctx, int font, gfx::argb color, gfx::align h,
                      gfx::align v, int hint = 0) {
    return {&ctx.fonts, font, color, h, v, hint == 4};
}

void clip_widget(gfx::canvas& g, const _UI_ITEM& w, int corner) {
    g.set_clip_round_rect(w.x, w.y, w.x + w.width + 1, w.y + w.height + 1, corner, corner);
}

// Draws a grey bar with the centred heading, then puts back the clip of the rows, which the
// separator line and the following rows rely on.
void paint_heading_row(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w,
                       const std::string& text, int row_y, const gfx::rect& rows_clip) {
    const int x = w.x, y = w.y, width = w.width, rh = w.row_height;
    // The clip never starts above y + 32, so a heading scrolled halfway under the title is cut
    // there: with y 100 and row_y 120 it starts at 132.
    g.set_clip_round_rect(x + 8, std::max(row_y, y + 32), x + width - 8, row_y + rh - 2, 4, 4);
    const gfx::rect bar{x + 4, row_y, width - 8, rh - 2};
    g.fill_rect(bar, 0xFFD4D4D4);
    // The first two characters are dropped. substr throws on a shorter text, so callers must pass
    // only text of two characters or more.
    g.draw_text(std::string_view(text).substr(2), bar,
                style(ctx, w.font_index, 0xFF000000, gfx::align::center, gfx::align::center));
    g.set_clip_rect(rows_clip);
}

// A null row stands for the closing row after the last item: it shows list_end_text, centred and
// faint.
void paint_plain_row(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w, int r,
                     const _LIST_ITEM* row, int row_y) {
    const int x = w.x, width = w.width, rh = w.row_height;
    if (r == w.selected_row || r == w.highlight_row) {
        g.fill_rect({x + 4, row_y + 1, width - 8, rh - 4}, 0x40402040);
        // Centres the 12 pixel arrow in the row's rh - 2 pixels: for rh 30 it runs from 8 to 20,
        // around the middle at 14.
        const int c = row_y + (rh >> 1) - 7;
        const gfx::point arrow[] = {{x + 7, c}, {x + 14, c + 6}, {x + 7, c + 12}};
        // A row that is both selected and highlighted gets the solid arrow.
        g.fill_polygon(arrow, r == w.selected_row ? 0xFF404040 : 0x40404040);
    }
    std::string_view text =
        row ? std::string_view(row->text) : std::string_view(ctx.ui.list_end_text);
    gfx::argb color = row ? row->color : 0x4D000000;
    const int align = row ? row->align : 1;
    const int indent = align == 0 ? 10 : 0;
    if (text.starts_with("_#"))
        text.remove_prefix(2);
    gfx::text_style look = style(ctx, w.font_index, color, to_align(align), gfx::align::center);
    // A row of one line ends in an ellipsis where it is too long; two-line rows wrap.
    look.ellipsis = text.find('\n') == std::string_view::npos;
    // The indent is taken from the width too, so the right edge stays at x + width - 8 for every
    // alignment.
    g.draw_text(text, {x + 8 + indent, row_y, width - 16 - indent, rh - 2}, look);
}

// Maps the scrolled part of the content onto the widget's height. A row height of zero or less
// returns early, as it would be a divisor below.
void paint_scroll_indicator(gfx::canvas& g, const _UI_ITEM& w, int n) {
    const int f = w.scrollbar_fade;
    const int rh = w.row_height;
    if (f <= 0 || rh <= 0)
        return;
    clip_widget(g, w, 6);
    // Opacity follows the fade up to a cap: 20 gives 45, and from 68 on it is 140.
    const std::uint32_t a = static_cast<std::uint32_t>(std::min(2 * f + 5, 140));
    // One more than the items, because paint_list also draws the closing row.
    const int m = n + 1;
    const int x = w.x, y = w.y, h = w.height, s = w.scroll_px;
    // With h 300, rh 30, 19 items and scroll 60, the content is 600 pixels and top lies 30 below
    // y; with 9 visible rows, bottom lies 165 below.
    const int top = y + (s * h / rh) / m;
    const int bottom = y + ((w.visible_rows * rh + s) * h) / (rh * m);
    g.line({x + w.width - 5, top}, {x + w.width - 5, bottom}, (a << 24) | 0x181818, 5,
           gfx::dash::solid, true);
}

} // namespace

// Paints from back to front: title band, white body, title, rows, then the scroll indicator over
// the rows. The widget is compared with the focused one by address, so a copy of the record would
// never look focused.
void paint_list(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w) {
    const int x = w.x, y = w.y, width = w.width, h = w.height, rh = w.row_height;
    const int n = static_cast<int>(w.rows.size());
    clip_widget(g, w, 6);
    g.fill_rect({x, y, width, 32}, &w == ctx.ui.focused ? 0xFF8D9EB9 : 0xFFA0A0A0);
    // Covers the lowest four pixels of the title band, which leaves 28 visible.
    g.fill_rect({x, y + 28, width, h - 28}, 0xFFFFFFFF);
    g.draw_text(w.text, {x, y, width, 28},
                style(ctx, w.font_index, 0xFFFFFFFF, gfx::align::center, gfx::align::center));

    const gfx::rect rows_clip{x, y + 32, width, h - 33};
    g.set_clip_rect(rows_clip);
    if (rh > 0) {
        const int scroll = w.scroll_px;
        // Scroll 70 with rh 30 gives first 2 and offset -10, so row 2 starts ten pixels above the
        // rows' clip and is cut by it.
        const int first = scroll / rh;
        const int offset = -(scroll % rh);
        // Counting k from first keeps the positions right for a negative scroll: at -40 with rh
        // 30, first is -1 and row 0 is drawn 40 pixels lower. The loop includes r == n for the
        // closing row.
        for (int r = std::max(first, 0), k = r - first; r <= n; ++r, ++k) {
            const int row_y = y + 32 + offset + k * rh;
            if (row_y > y + h)
                break;
            const _LIST_ITEM* row = r < n ? &w.rows[r] : nullptr;
            if (row && is_heading_text(row->text))
                paint_heading_row(g, ctx, w, row->text, row_y, rows_clip);
            else
                paint_plain_row(g, ctx, w, r, row, row_y);
            g.line({x + 4, row_y + rh - 2}, {x + width - 4, row_y + rh - 2}, 0x80404040, 1,
                   gfx::dash::dash_dot, false);
        }
    }
    paint_scroll_indicator(g, w, n);
}

// Draws the label and, for a short text whose shape is not yet kept, stores the glyph places that
// draw_text reports in w.painted.
void paint_label(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w) {
    clip_widget(g, w, 4);
    // A disabled label keeps its colour but takes half opacity: 0xFF336699 becomes 0x80336699.
    const gfx::argb fill =
        w.enabled ? w.fill_color.load() : ((w.fill_color & 0x00FFFFFF) | 0x80000000);
    g.fill_rect({w.x, w.y, w.width, w.height}, fill);
    const gfx::rect layout{w.x + 4, w.y, w.width - 4, w.height};
    const gfx::text_style look =
        style(ctx, w.font_index, w.text_color, to_align(w.align), gfx::align::center, w.text_hint);
    // A long text (a log that grows) takes a new shape at every line and would cost its glyphs'
    // places at every paint: only counters and short labels keep them.
    constexpr std::size_t longest_placed = 128;
    const bool new_shape = w.text.size() <= longest_placed && !w.places_of(w.text);
    gfx::glyph_places places;
    g.draw_text(w.text, layout, look, new_shape ? &places : nullptr);
    // Also the way out when no places were asked for.
    if (places.zeroed.empty())
        return;
    // Kept places hold only for the position, size, font, alignment and hint they were made with;
    // a change of these drops them all. painted_still_fits must be false while painted is null,
    // since it is dereferenced below.
    if (!w.painted_still_fits())
        w.painted = std::make_unique<_UI_ITEM::painted_texts>(_UI_ITEM::painted_texts{
            w.x, w.y, w.width, w.height, w.font_index, w.align, w.text_hint, {}});
    // A counter takes a handful of shapes (a sign, one digit more or less per number).
    constexpr std::size_t kept = 16;
    auto& latest = w.painted->latest;
    // New shapes go to the back, so the front is the oldest and the seventeenth shape pushes it
    // out.
    if (latest.size() == kept)
        latest.erase(latest.begin());
    latest.push_back(std::move(places));
}

void paint_toggle(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w) {
    clip_widget(g, w, 6);
    // Checked wins over hovered, so a checked toggle looks the same under the pointer.
    const gfx::argb back = w.checked ? 0xDE404040 : &w == ctx.ui.hovered ? 0xDE606060 : 0x90202020;
    g.fill_rect({w.x, w.y, w.width, w.height}, back);
    int iw = 0;
    if (const gfx::image* icon = w.images[0]) {
        iw = icon->width();
        g.draw_image(*icon, w.x + 8, w.y + (w.height - icon->height()) / 2);
    }
    // An icon 24 wide fills 8 to 32 from the left edge and the text starts at 44; without an icon
    // it starts at 20.
    g.draw_text(w.text, {w.x + iw + 20, w.y, w.width - 16 - iw, w.height},
                style(ctx, w.font_index, w.text_color, gfx::align::start, gfx::align::center));
}

// Three texts share one rectangle: the name at the left, counter_a at the top right and counter_b
// at the bottom right. The name uses font 4 whatever the widget's font_index.
void paint_lamp(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w) {
    clip_widget(g, w, 4);
    g.fill_rect({w.x, w.y, w.width, w.height}, 0xC8202020);
    const gfx::rect r{w.x + 4, w.y, w.width - 8, w.height};
    g.draw_text(w.text, r,
                style(ctx, 4, w.checked ? w.on_color.load() : w.fill_color.load(),
                      gfx::align::start, gfx::align::center, w.text_hint));
    // Room for any 32-bit int: the longest, -2147483648, takes 11 characters and the terminator.
    char count[16];
    // A counter_color of zero means unset, and the counters then take fill_color.
    const std::uint32_t counters = w.counter_color ? w.counter_color.load() : w.fill_color.load();
    std::snprintf(count, sizeof count, "%d", w.counter_a.load());
    g.draw_text(
        count, r,
        style(ctx, w.font_index, counters, gfx::align::end, gfx::align::start, w.text_hint));
    std::snprintf(count, sizeof count, "%d", w.counter_b.load());
    g.draw_text(count, r,
                style(ctx, w.font_index, counters, gfx::align::end, gfx::align::end, w.text_hint));
}
