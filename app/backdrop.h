// The still background of the main window: a dash-dot grid, the product photo in the
// bottom-right corner and the faint watermark in the middle.
#pragma once

#include "widgets/paint.h"

class backdrop final : public paint_overlay {
  public:
    backdrop(const gfx::font_table& fonts, const gfx::image* product_photo, int width, int height)
        : fonts_(fonts), photo_(product_photo), width_(width), height_(height) {}

    void paint_background(gfx::canvas& g) override;
    void set_screen(int w, int h) {
        width_ = w;
        height_ = h;
    }

  private:
    const gfx::font_table& fonts_;
    const gfx::image* photo_;
    int width_, height_;
};
