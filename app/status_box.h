// A box the window draws above everything else, in the style of the notice box: the scanning
// notice while the UI thread asks the devices, and the reason no input device could be opened.
// Drawn by the program itself, so it appears where no dialog helper is installed.
#pragma once

#include "widgets/paint.h"
#include "widgets/ui_mgr.h"

#include <string>

class status_box final : public paint_overlay {
  public:
    status_box(ui_mgr& ui, const gfx::font_table& fonts, gfx::rect box, int font, gfx::argb fill)
        : ui_(ui), fonts_(fonts), box_(box), font_(font), fill_(fill) {}

    // UI thread.
    void show(const std::string& text);
    void hide();
    bool shown() const { return shown_; }
    void set_box(const gfx::rect& box) { box_ = box; }
    const std::string& text() const { return text_; }

    void paint_above_widgets(gfx::canvas& g) override;

  private:
    ui_mgr& ui_;
    const gfx::font_table& fonts_;
    gfx::rect box_;
    int font_;
    gfx::argb fill_;
    std::string text_;
    bool shown_ = false;
};
