// The station's log, a page of its own (toolbar button "Log"): today's units by outcome, the
// first-pass and final yield in large type, units per hour over the shift, and the last units
// with their time, serial, device, outcome and first reason. It follows the records as they
// are written. Its text grows with the screen, and every box on it is laid out from the
// measured size of the text it holds.
#pragma once

#include "results/station_log.h"
#include "widgets/paint.h"
#include "widgets/ui_mgr.h"

#include <memory>
#include <mutex>
#include <string>

class station_log_page final : public paint_overlay {
  public:
    static constexpr int page = 6;

    station_log_page(ui_mgr& ui, gfx::rect area, int screen_h, std::string station);

    // Any thread: the results writer's view of the day.
    void set_day(const station_day& day);
    gfx::rect area() const;
    // UI thread: the screen changed size; the page is laid out again in text of the new scale.
    void set_area(const gfx::rect& area, int screen_h);
    void paint_above_widgets(gfx::canvas& g) override;

    // What the page says, line by line (also for tests).
    std::string figures_line() const;
    std::vector<std::string> unit_lines() const;
    // The page's fonts: 0 its text, 1 the title, 2 the large figures.
    const gfx::font_table& fonts() const { return *fonts_; }
    // Where the table's rows start, and how high each is, as the page was last laid out.
    int table_top() const { return table_top_; }
    int row_height() const { return row_h_; }

  private:
    struct tile {
        std::string caption, value;
        gfx::argb colour;
    };
    // The page is opaque and drawn once per change of the day; a paint copies it.
    void draw_page(gfx::canvas& g, const station_day& day, bool known);
    int draw_tiles(gfx::canvas& g, int top, const station_day& day) const;
    void draw_hours(gfx::canvas& g, const gfx::rect& r, const station_day& day) const;
    void draw_table(gfx::canvas& g, const gfx::rect& r, const station_day& day);
    std::vector<tile> tiles_of(const station_day& d) const;
    station_day day() const;
    std::string figures_text(const station_day& d) const;

    ui_mgr& ui_;
    std::unique_ptr<gfx::font_table> fonts_;
    gfx::rect area_; // under lock_: the writer's thread invalidates it
    std::string station_;
    int text_h_ = 0, title_h_ = 0, figure_h_ = 0; // line heights of the three fonts
    void measure_lines();
    int table_top_ = 0, row_h_ = 0; // UI thread
    mutable std::mutex lock_;
    station_day day_; // under lock_
    bool known_ = false;
    bool drawn_ = false; // under lock_: the cache holds day_
    std::unique_ptr<gfx::surface> cache_;
};
