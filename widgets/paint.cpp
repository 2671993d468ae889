/*
 * Builds each frame by stacking layers: the background is copied into the persistent layer once
 * per size, and the persistent layer is copied into the composite at each paint, with overlays and
 * widgets drawn over it. Surfaces are made lazily, so resize only clears ready_ and the next
 * on_paint replaces all three. Widget records are read under the ui lock; the overlay calls run
 * outside it.
 */
#include "widgets/paint.h"

#include <algorithm>

// The overlays are held as plain pointers and not owned, so they must outlive the renderer.
renderer::renderer(ui_mgr& ui, const gfx::font_table& fonts, int width, int height,
                   std::vector<paint_overlay*> overlays)
    : ui_(ui), fonts_(fonts), width_(width), height_(height), overlays_(std::move(overlays)) {}

// The old surfaces stay alive until the next on_paint, which then invalidates any reference an
// earlier on_paint returned.
void renderer::resize(int width, int height) {
    width_ = width;
    height_ = height;
    ready_.store(false, std::memory_order_release);
}

void renderer::create_layers() {
    background_ = std::make_unique<gfx::surface>(width_, height_);
    persistent_ = std::make_unique<gfx::surface>(width_, height_);
    composite_ = std::make_unique<gfx::surface>(width_, height_);
    gfx::canvas bg(*background_);
    for (paint_overlay* o : overlays_)
        o->paint_background(bg);
    gfx::canvas(*persistent_).copy_from(*background_, {0, 0, width_, height_});
}

const gfx::surface& renderer::on_paint(std::span<const gfx::rect> region) {
    if (!ready_.load(std::memory_order_relaxed)) {
        create_layers();
        // Raised only after the surfaces are complete; the release pairs with the acquire in
        // layers_ready, so a thread that sees true also sees finished layers.
        ready_.store(true, std::memory_order_release);
    }
    // One overlay that answers yes is enough for paint_persistent to be called on all of them.
    if (std::any_of(overlays_.begin(), overlays_.end(),
                    [](const paint_overlay* o) { return o->draws_persistent(); })) {
        gfx::canvas layer(*persistent_);
        for (paint_overlay* o : overlays_)
            o->paint_persistent(layer, *background_);
    }

    // Only the region reaches the screen, so only the region is composed; each rectangle one
    // pixel wider and higher, as the copy to the window takes it.
    const gfx::rect whole{0, 0, width_, height_};
    // On a screen 320 wide, a rectangle at x 300 of width 20 grows to 21 and is cut back to 20.
    std::vector<gfx::rect> grown;
    grown.reserve(region.size());
    for (const gfx::rect& r : region)
        grown.push_back(gfx::intersect({r.x, r.y, r.w + 1, r.h + 1}, whole));

    gfx::canvas g(*composite_);
    // Set before the copy, so that copying the whole layer touches only the region.
    g.set_base_clip(grown);
    g.copy_from(*persistent_, whole);
    for (paint_overlay* o : overlays_)
        o->paint_below_widgets(g);
    draw_widgets(g, grown);
    for (paint_overlay* o : overlays_)
        o->paint_above_widgets(g);
    return *composite_;
}

void renderer::draw_widgets(gfx::canvas& g, std::span<const gfx::rect> region) {
    const paint_context ctx{fonts_, ui_};
    std::lock_guard guard(ui_.lock);
    const int page = ui_.current_page();
    ui_.for_each_widget([&](_UI_ITEM* w) {
        if (!w->visible || (w->page != -1 && w->page != page))
            return;
        // Painters draw inside (x, y) to (x + w + 1, y + h + 1); a widget outside the region
        // would change no pixel that is shown.
        const gfx::rect area{w->x, w->y, w->width + 2, w->height + 2};
        if (std::none_of(region.begin(), region.end(),
                         [&](const gfx::rect& r) { return r.intersects(area); }))
            return;
        switch (w->kind) {
        case widget_kind::list:
            paint_list(g, ctx, *w);
            break;
        case widget_kind::label:
            paint_label(g, ctx, *w);
            break;
        case widget_kind::toggle:
            paint_toggle(g, ctx, *w);
            break;
        case widget_kind::lamp:
            paint_lamp(g, ctx, *w);
            break;
        default:
            break;
        }
        // Painters leave their own clip behind; without this the overlays above would be cut to
        // the last widget.
        g.reset_clip();
    });
}
