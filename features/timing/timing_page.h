// The timing page: the intervals between the mouse's reports over the last seconds (one dot
// per report, interval on a log axis against time), their histogram, and the figures and
// switch faults beside them. The same drawing makes `testap --analyze --plot`.
#pragma once

#include "features/timing/timing_analysis.h"
#include "widgets/paint.h"
#include "widgets/ui_mgr.h"

#include <string>

// The figures and switch faults as the page lists them.
std::string timing_figures_text(const timing_analysis& analysis, bool chinese);

// Draws the plot, the histogram and the figures (as timing_figures_text made them) into `area`.
void draw_timing_view(gfx::canvas& g, const gfx::rect& area, const timing_analysis& analysis,
                      const gfx::font_table& fonts, bool chinese, const std::string& figures);

class timing_page final : public paint_overlay {
  public:
    static constexpr int page = 5;

    timing_page(const ui_mgr& ui, const timing_analysis& analysis, const gfx::font_table& fonts,
                gfx::rect area, bool chinese)
        : ui_(ui), analysis_(analysis), fonts_(fonts), area_(area), chinese_(chinese) {}

    gfx::rect area() const { return area_; }
    void paint_above_widgets(gfx::canvas& g) override;

  private:
    // The figures cost a selection over the whole ring: made again only when the data changed.
    const std::string& figures();

    const ui_mgr& ui_;
    const timing_analysis& analysis_;
    const gfx::font_table& fonts_;
    gfx::rect area_;
    bool chinese_;
    std::string figures_;
    std::uint64_t figures_version_ = ~0ull;
};
