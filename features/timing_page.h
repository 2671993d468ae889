// The timing page: the intervals between the mouse's reports over the last seconds (one dot
// per report, interval on a log axis against time), their histogram, and the figures and
// switch faults beside them. The same drawing makes `testap --analyze --plot`.
#pragma once

#include "features/timing_analysis.h"
#include "widgets/paint.h"
#include "widgets/ui_mgr.h"

// Draws the plot, the histogram and the figures into `area`.
void draw_timing_view(gfx::canvas& g, const gfx::rect& area, const timing_analysis& analysis,
                      const gfx::font_table& fonts, bool chinese);

class timing_page final : public paint_overlay {
  public:
    static constexpr int page = 5;

    timing_page(const ui_mgr& ui, const timing_analysis& analysis, const gfx::font_table& fonts,
                gfx::rect area, bool chinese)
        : ui_(ui), analysis_(analysis), fonts_(fonts), area_(area), chinese_(chinese) {}

    gfx::rect area() const { return area_; }
    void paint_above_widgets(gfx::canvas& g) override;

  private:
    const ui_mgr& ui_;
    const timing_analysis& analysis_;
    const gfx::font_table& fonts_;
    gfx::rect area_;
    bool chinese_;
};
