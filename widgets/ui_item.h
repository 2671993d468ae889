// The drawn widget records: _UI_ITEM (one widget) and _LIST_ITEM (one row of a list).
#pragma once

#include "platform/gfx.h"
#include "widgets/relaxed.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace widget_kind {
inline constexpr int none = 0;
inline constexpr int list = 4;
inline constexpr int label = 7;
inline constexpr int toggle = 10;
inline constexpr int lamp = 12;
} // namespace widget_kind

struct _LIST_ITEM {
    std::string text;
    int value = 0;
    int tag = 0;
    std::string text2;
    int align = 0;
    std::uint32_t color = 0xFF000000;
};

// Text that begins with these cannot be selected; "_@" rows are group headings.
bool is_heading_text(const std::string& text);
bool is_selectable_text(const std::string& text);

// One widget. Records are never copied and live as long as the UI manager. Every number is
// read and written whole, since the refresh and report-rate threads read them while the UI
// thread works; `text` is guarded by the UI manager's lock, `rows` belongs to the UI thread.
struct _UI_ITEM {
    const gfx::image* images[5] = {};
    relaxed<int> x, y;
    relaxed<int> width;
    relaxed<int> scroll_px;
    relaxed<int> height;
    relaxed<int> visible{1};
    relaxed<int> pointer_row{-1};
    relaxed<int> command{-1};
    relaxed<int> align;
    relaxed<int> page{-1};
    relaxed<int> kind;
    relaxed<int> checked;
    relaxed<int> enabled{1};
    relaxed<int> group;
    relaxed<int> selected_row;
    relaxed<int> top_row;
    relaxed<int> scrollbar_fade;
    relaxed<int> counter_a, counter_b;
    relaxed<std::uint32_t> counter_color; // 0: the counters take fill_color
    relaxed<int> row_height{34};
    relaxed<std::uint32_t> text_color{0xFF000000};
    relaxed<std::uint32_t> fill_color{0xFF000000};
    relaxed<std::uint32_t> on_color{0xFF000000};
    relaxed<std::uint32_t> frame_color{0xFF000000};
    std::vector<_LIST_ITEM> rows;
    std::string text;
    relaxed<int> font_index;
    relaxed<int> toggles;
    relaxed<int> visible_rows{1};
    relaxed<int> highlight_row{-1};
    relaxed<int> text_hint;
    // Where the label painter put the glyphs of the latest few texts that differ in more than
    // their digits, guarded as `text` is: a new text whose places are known repaints only the
    // glyphs that changed (a counter that ticks, or whose digits grow or shrink by one).
    struct painted_texts {
        int x, y, width, height, font_index, align, text_hint; // the widget's when painted
        std::vector<gfx::glyph_places> latest;                 // the newest last
    };
    mutable std::unique_ptr<painted_texts> painted;

    // Whether `painted` was taken with the widget where and as it is now.
    bool painted_still_fits() const {
        return painted && painted->x == x && painted->y == y && painted->width == width &&
               painted->height == height && painted->font_index == font_index &&
               painted->align == align && painted->text_hint == text_hint;
    }
    // Where `text` was drawn with the widget where and as it is now; null when not known.
    const gfx::glyph_places* places_of(std::string_view text) const {
        if (!painted_still_fits())
            return nullptr;
        for (const gfx::glyph_places& p : painted->latest)
            if (p.fit(text))
                return &p;
        return nullptr;
    }
};
