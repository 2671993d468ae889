// The timing page: the mouse's reports over a window of time that the engineer zooms and pans
// over the whole ring, as one of four views (the interval between reports on a log axis, the
// counts of each report on x and y, the velocity in counts per second, the path the sensor
// reported as x against y), with labelled axes, the
// median and the 1 %-99 % band of steady reporting, the intervals' histogram, and the figures
// and faults beside them. The same drawing makes `testap --analyze --plot`.
#pragma once

#include "common/texts.h"

#include "features/timing/timing_analysis.h"
#include "widgets/paint.h"
#include "widgets/ui_mgr.h"

#include <memory>
#include <string>

// The figures (of `analysis`) and switch faults as the page lists them.
std::string timing_figures_text(const timing_analysis& analysis, const interval_figures& figures,
                                const texts& words);

// What the plot shows, and when: a window of `span_us` ending `back_us` before the newest
// report (0: it follows the reports as they come).
struct timing_view {
    enum class kind { interval, counts, velocity, path };
    kind shown = kind::interval;
    double span_us = 10e6;
    double back_us = 0;

    // Keys of the page: Left and Right pan, Up and Down zoom, Home goes back to the live ten
    // seconds, V shows the next view. False for any other key.
    bool on_key(std::uint16_t vkey, double ring_span_us);
    // A wheel notch zooms in (positive) or out; a drag of `pixels` over a plot `width` wide pans.
    void zoom(int notches, double ring_span_us);
    void pan_pixels(int pixels, int width, double ring_span_us);
};

// The page's fonts for a screen `screen_h` high: 16 px text on a 1080-line screen, in scale.
std::unique_ptr<gfx::font_table> timing_fonts(int screen_h);

// The figures as numbers (for the median and band) and as the page lists them.
struct timing_figures {
    interval_figures numbers;
    std::string text;
};
timing_figures figures_of(const timing_analysis& analysis, const texts& words);

// Where each part of the view goes in `area`, from the measured size of its text: the title, the
// page's keys under it (not for a plot with a `title`, which cannot be steered), the plot with
// room for its axis labels and caption, the histogram beside an interval plot, and the figures
// as wide as their longest line (up to a third of the area). A line too long for that is broken
// at its blanks; figures too many for the height go on in a second column.
struct timing_layout {
    int line_h = 0;  // a line of the page's text
    int label_w = 0; // the widest axis label
    gfx::rect title, hint, plot, bars, figures;
    // The figures' text as drawn, a column each, and each column's place within `figures`.
    std::vector<std::string> figure_columns;
    std::vector<gfx::rect> column_areas;
};
timing_layout lay_out_timing_view(const gfx::rect& area, const gfx::font_table& fonts,
                                  const texts& words, const timing_figures& figures,
                                  const timing_view& view, const std::string& title = "");
std::string timing_heading(const timing_view& view, const texts& words, const std::string& title);
const char* timing_hint(const texts& words);

// Draws the view, its axes, the histogram and the figures into `area`, in the fonts of
// timing_fonts. `title` names what is plotted (a recording).
void draw_timing_view(gfx::canvas& g, const gfx::rect& area, const timing_analysis& analysis,
                      const gfx::font_table& fonts, const texts& words,
                      const timing_figures& figures, const timing_view& view,
                      const std::string& title = "");

class timing_page final : public paint_overlay {
  public:
    static constexpr int page = 5;

    timing_page(const ui_mgr& ui, const timing_analysis& analysis, int screen_h, gfx::rect area)
        : ui_(ui), analysis_(analysis), fonts_(timing_fonts(screen_h)), area_(area) {}

    gfx::rect area() const { return area_; }
    // The screen changed size: the page's place, and its text in scale with the new height.
    void set_area(const gfx::rect& area, int screen_h) {
        area_ = area;
        fonts_ = timing_fonts(screen_h);
    }
    void paint_above_widgets(gfx::canvas& g) override;
    // Input while the page is shown; true when the view changed (the page is then repainted).
    bool on_key(std::uint16_t vkey) { return view_.on_key(vkey, ring_span_us()); }
    void on_wheel(int notches) { view_.zoom(notches, ring_span_us()); }
    void on_drag(int pixels) { view_.pan_pixels(pixels, area_.w, ring_span_us()); }
    const timing_view& view() const { return view_; }
    const gfx::font_table& fonts() const { return *fonts_; }
    // As the page is laid out now (for tests).
    timing_layout layout() {
        return lay_out_timing_view(area_, *fonts_, window_texts(), figures(), view_);
    }
    const timing_figures& shown_figures() { return figures(); }

  private:
    // The figures cost a selection over the whole ring: made again only when the data changed.
    const timing_figures& figures();
    double ring_span_us() const;

    const ui_mgr& ui_;
    const timing_analysis& analysis_;
    std::unique_ptr<gfx::font_table> fonts_;
    gfx::rect area_;
    timing_view view_;
    timing_figures figures_;
    std::uint64_t figures_version_ = ~0ull;
};
