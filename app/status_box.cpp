/*
 * Keeps a text and a shown flag; show() and hide() only change these and mark the box's area for
 * repainting, and the drawing itself happens later in paint_above_widgets().
 */
#include "app/status_box.h"

void status_box::show(const std::string& text) {
    text_ = text;
    shown_ = true;
    ui_.invalidate({box_.x, box_.y, box_.w + 1, box_.h + 1});
}

void status_box::hide() {
    if (!shown_)
        return;
    shown_ = false;
    ui_.invalidate({box_.x, box_.y, box_.w + 1, box_.h + 1});
}

void status_box::paint_above_widgets(gfx::canvas& g) {
    if (!shown_)
        return;
    // The clip rounds the corners of the plain rectangle filled next, and is reset so that later
    // drawing is not cut to the box.
    g.set_clip_round_rect(box_.x, box_.y, box_.right(), box_.bottom(), 6, 6);
    g.fill_rect(box_, fill_);
    g.draw_text(text_, {box_.x + 10, box_.y + 6, box_.w - 20, box_.h - 12},
                {&fonts_, font_, 0xFFFFFFFF, gfx::align::center, gfx::align::center, false});
    g.reset_clip();
}
