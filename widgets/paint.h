// The paint cycle: five off-screen layers, the incremental track, the widgets of the current
// page drawn by one painter per kind, the keyboard picture and the notice box.
#pragma once

#include "platform/gfx.h"
#include "widgets/key_table.h"
#include "widgets/scene.h"
#include "widgets/ui_mgr.h"

#include <atomic>
#include <memory>
#include <span>

// What the painters read besides the widget itself.
struct paint_context {
    const gfx::font_table& fonts;
    const ui_mgr& ui;
};

void paint_list(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w);
void paint_label(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w);
void paint_toggle(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w);
void paint_lamp(gfx::canvas& g, const paint_context& ctx, const _UI_ITEM& w);

class renderer {
  public:
    struct images {
        const gfx::image* product = nullptr;
        const gfx::image* ball = nullptr;
    };

    renderer(ui_mgr& ui, scene& sc, const key_table& keys, const gfx::font_table& fonts,
             images imgs);

    // Paints the region (client rectangles) and returns the composite layer, whose pixels in
    // the region, one pixel wider and higher per rectangle, are ready to be shown.
    const gfx::surface& on_paint(std::span<const gfx::rect> region);

    // Whether the first paint has made the layers (the animation thread waits for it).
    bool layers_ready() const { return ready_.load(std::memory_order_acquire); }

  private:
    void create_layers();
    void draw_background(gfx::canvas& g);
    void draw_keyboard_layers();
    void draw_track(gfx::canvas& g);
    void draw_ball(gfx::canvas& g);
    void draw_keyboard_view(gfx::canvas& g);
    void draw_widgets(gfx::canvas& g, std::span<const gfx::rect> region);
    void draw_notice(gfx::canvas& g);

    ui_mgr& ui_;
    scene& scene_;
    const key_table& keys_;
    const gfx::font_table& fonts_;
    images images_;
    int width_, height_;
    std::unique_ptr<gfx::surface> background_, track_, composite_, keyboard_, key_mask_;
    std::atomic<bool> ready_{false};
};
