// The vendor notice: what a vendor report of the maker's mice says (DPI, mode, battery,
// address), shown for a while in a box in the middle of the window.
#pragma once

#include "features/maker/maker_reports.h"
#include "widgets/paint.h"
#include "widgets/relaxed.h"

#include <string>

namespace platform {
class window_host;
}

class maker_notice final : public paint_overlay {
  public:
    static constexpr int life_ticks = 280;

    maker_notice(const gfx::font_table& fonts, int screen_w, int screen_h)
        : fonts_(fonts), screen_w_(screen_w), screen_h_(screen_h) {}

    // Stores the text and gives the box its full life; the animation thread makes it appear.
    void show(const std::string& text);
    // The animation thread's part: counts the life down and repaints as the box appears, is
    // read and fades.
    void age(platform::window_host& window);
    // The box, also what the animation thread invalidates (right and bottom + 1).
    gfx::rect box() const { return {(screen_w_ >> 1) - 300, (screen_h_ >> 1) - 50, 600, 100}; }

    // UI thread: the screen changed size.
    void set_screen(int w, int h) {
        screen_w_ = w;
        screen_h_ = h;
    }

    void paint_above_widgets(gfx::canvas& g) override;

    std::string text; // UI thread only
    relaxed<int> countdown;

  private:
    const gfx::font_table& fonts_;
    relaxed<int> screen_w_, screen_h_; // the animation thread reads them
};
