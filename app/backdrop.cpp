/*
 * Paints from back to front, each layer over the ones before it: black, grid lines every 50 units
 * from the top-left corner, the photo if there is one, the text.
 */
#include "app/backdrop.h"

void backdrop::paint_background(gfx::canvas& g) {
    g.fill_rect({0, 0, width_, height_}, 0xFF000000);
    for (int x = 0; x < width_; x += 50)
        g.line({x, 0}, {x, height_}, 0x30808080, 1, gfx::dash::dash_dot, false);
    for (int y = 0; y < height_; y += 50)
        g.line({0, y}, {width_, y}, 0x30808080, 1, gfx::dash::dash_dot, false);
    if (photo_)
        g.draw_image(*photo_, width_ - photo_->width(), height_ - photo_->height());
    g.draw_text("KOLVANTE\r\n1.0", {0, 0, width_, height_},
                {&fonts_, 6, 0x40404040, gfx::align::center, gfx::align::center, false});
}
