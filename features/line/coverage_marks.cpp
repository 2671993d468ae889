#include "features/line/coverage_marks.h"

#include "platform/mouse_buttons.h"

#include <algorithm>

namespace {

constexpr gfx::argb green = 0xFF20E040;
// Lamps stand 2 pixels apart: an edge as wide as that stays off the next lamp.
constexpr int edge = 2;

// A frame of `width` pixels around the outside of `r`.
void frame(gfx::canvas& g, const gfx::rect& r, int width, gfx::argb colour) {
    g.fill_rect({r.x - width, r.y - width, r.w + 2 * width, width}, colour);
    g.fill_rect({r.x - width, r.bottom(), r.w + 2 * width, width}, colour);
    g.fill_rect({r.x - width, r.y, width, r.h}, colour);
    g.fill_rect({r.right(), r.y, width, r.h}, colour);
}

} // namespace

void draw_coverage_marks(gfx::canvas& g, const ui_mgr& ui, const key_table& keys,
                         const unit_check& check, bool keyboard_shown) {
    for (int b = 0; b < button_count; ++b) {
        const _UI_ITEM* lamp = ui.find_widget(button_at(b).lamp);
        if (lamp && check.button_passed(b))
            frame(g, {lamp->x, lamp->y, lamp->width, lamp->height}, edge, green);
    }
    if (!keyboard_shown)
        return;
    const int n = std::clamp(keys.key_count, 0, key_table::capacity);
    for (int i = 0; i < n; ++i) {
        const key_record& k = keys.keys[static_cast<std::size_t>(i)];
        // Two pixels wide, three inside the key's edge: inside the warning edge of a key that
        // chattered, and the white of a held key stays around it.
        constexpr int inset = 5;
        if (check.key_passed(i))
            frame(g,
                  {keys.keyboard_origin_x + k.x + inset, keys.keyboard_origin_y + k.y + inset,
                   k.width - 2 * inset, k.height - 2 * inset},
                  2, green);
    }
}

void invalidate_coverage_marks(ui_mgr& ui, const key_table& keys, bool keyboard_shown) {
    for (const mouse_button& b : mouse_buttons)
        if (const _UI_ITEM* lamp = ui.find_widget(b.lamp))
            ui.invalidate(
                {lamp->x - edge, lamp->y - edge, lamp->width + 2 * edge, lamp->height + 2 * edge});
    if (keyboard_shown)
        ui.invalidate({keys.keyboard_origin_x - edge, keys.keyboard_origin_y - edge,
                       keys.keyboard_extent_w + 2 * edge, keys.keyboard_extent_h + 2 * edge});
}
