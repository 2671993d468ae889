// The station's log, a page of its own (toolbar button "Log"): today's units by outcome, the
// first-pass and final yield, units per hour over the shift, and the last units with their
// time, serial, device, outcome and first reason. It follows the records as they are written.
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

    station_log_page(ui_mgr& ui, const gfx::font_table& fonts, gfx::rect area, std::string station,
                     bool chinese)
        : ui_(ui), fonts_(fonts), area_(area), station_(std::move(station)), chinese_(chinese) {}

    // Any thread: the results writer's view of the day.
    void set_day(const station_day& day);
    gfx::rect area() const { return area_; }
    void paint_above_widgets(gfx::canvas& g) override;

    // What the page says, line by line (also for tests).
    std::string figures_line() const;
    std::vector<std::string> unit_lines() const;

  private:
    // The page is opaque and drawn once per change of the day; a paint copies it.
    void draw_page(gfx::canvas& g, const station_day& day, bool known) const;
    void draw_hours(gfx::canvas& g, const gfx::rect& r, const station_day& day) const;
    station_day day() const;
    std::string figures_text(const station_day& d) const;
    const char* pick(const char* zh, const char* en) const { return chinese_ ? zh : en; }

    ui_mgr& ui_;
    const gfx::font_table& fonts_;
    gfx::rect area_;
    std::string station_;
    bool chinese_;
    mutable std::mutex lock_;
    station_day day_; // under lock_
    bool known_ = false;
    bool drawn_ = false; // under lock_: the cache holds day_
    std::unique_ptr<gfx::surface> cache_;
};
