// The paint cycle: the still background, a persistent layer that drawing accumulates on, the
// widgets of the current page drawn by one painter per kind, and the overlays of the program
// below and above them.
#pragma once

#include "platform/gfx.h"
#include "widgets/ui_mgr.h"

#include <atomic>
#include <memory>
#include <span>
#include <vector>

// What the painters read besides the widget itself.
// One line of text, centred in its box's height and ended in "…" where it does not fit: how the
// overlays write their labels.
inline gfx::text_style one_line(const gfx::font_table& fonts, int font, gfx::argb colour,
                                gfx::align horizontal = gfx::align::start) {
    gfx::text_style s{&fonts, font, colour, horizontal, gfx::align::center, false};
    s.ellipsis = true;
    return s;
}

struct paint_context {
    const gfx::font_table& fonts;
    const ui_mgr& ui;
};

void paint_list(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w);
void paint_label(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w);
void paint_toggle(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w);
void paint_lamp(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w);

// What a program draws around the widgets. The renderer calls its overlays in their order, on
// the UI thread; every call may draw or do nothing.
class paint_overlay {
  public:
    virtual ~paint_overlay() = default;
    // Once, when the layers are made: the still background of the window.
    virtual void paint_background(gfx::canvas&) {}
    // Every paint, on the persistent layer (a copy of the background until an overlay draws
    // on it); an overlay that wants a clean layer copies `background` over it.
    virtual void paint_persistent(gfx::canvas&, const gfx::surface& /*background*/) {}
    // Whether paint_persistent has anything to draw now: a canvas on the layer is made only
    // when one of the overlays says so, since making one costs more than most frames draw on
    // it. An overlay that overrides paint_persistent overrides this too.
    virtual bool draws_persistent() const { return false; }
    // Every paint, on the composite clipped to the update region.
    virtual void paint_below_widgets(gfx::canvas&) {}
    virtual void paint_above_widgets(gfx::canvas&) {}
};

class renderer {
  public:
    renderer(ui_mgr& ui, const gfx::font_table& fonts, int width, int height,
             std::vector<paint_overlay*> overlays);

    // Paints the region (client rectangles) and returns the composite layer, whose pixels in
    // the region, one pixel wider and higher per rectangle, are ready to be shown.
    const gfx::surface& on_paint(std::span<const gfx::rect> region);

    // The screen changed size: the layers are made again, at the new size, by the next paint.
    void resize(int width, int height);

    // Whether the first paint has made the layers (the animation thread waits for it).
    bool layers_ready() const { return ready_.load(std::memory_order_acquire); }

  private:
    void create_layers();
    void draw_widgets(gfx::canvas& g, std::span<const gfx::rect> region);

    ui_mgr& ui_;
    const gfx::font_table& fonts_;
    int width_, height_;
    std::vector<paint_overlay*> overlays_;
    std::unique_ptr<gfx::surface> background_, persistent_, composite_;
    std::atomic<bool> ready_{false};
};
