// What the window shows of the unit under test, and the order it is drawn in: the coverage
// marks (coverage_marks.h); a line that says what the unit is at: FAIL with the fault the
// moment one goes beyond its allowance, PASS with how to go on, or what is missing; the device
// under test by the lamps; the unit's serial, operator and work order at the top, beside the
// station's day (station_today.h); a red line while the test plan cannot be used; and, once a
// unit has ended, its verdict (verdict_banner.h).
#pragma once

#include "features/keyboard/key_table.h"
#include "features/line/plan_file.h"
#include "features/line/station_today.h"
#include "features/line/unit_tracker.h"
#include "results/station_log.h"
#include "results/unit_record.h"
#include "widgets/paint.h"
#include "widgets/relaxed.h"
#include "widgets/ui_mgr.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class unit_view final : public paint_overlay {
  public:
    unit_view(ui_mgr& ui, const key_table& keys, const gfx::font_table& fonts, int screen_w,
              int screen_h);

    // UI thread. The unit whose coverage and verdict are shown, and the plan file it uses.
    void follow(const unit_tracker* unit, const plan_file* plan) {
        unit_ = unit;
        plan_ = plan;
    }
    // UI thread, every tick: repaints what the unit changed.
    void on_timer();
    void set_keyboard_shown(bool shown) { keyboard_shown_ = shown; }
    // Where the device under test is named: beside the lamps, clear of the report rate.
    void set_device_area(const gfx::rect& r) { device_area_ = r; }
    // UI thread: the screen changed size.
    void set_screen(int w, int h) {
        screen_w_ = w;
        screen_h_ = h;
    }
    const gfx::rect& device_area() const { return device_area_; }

    // Any thread: the results writer reports here.
    void set_results(const outcome_counts& today, const yield_figures& yields,
                     const std::string& problem);

    void paint_above_widgets(gfx::canvas& g) override;

    // What the lines say (also for tests).
    std::string missing_line() const;
    const station_today& today() const { return today_; }
    std::string device_line() const;
    std::string plan_problem() const;
    // The unit's serial (and the next one's, once scanned), who tests and for which work
    // order, and what the last scan did.
    std::string serial_line() const;
    std::string people_line() const;
    std::string scan_line() const;
    bool verdict_shown() const { return unit_ && unit_->last_record().has_value(); }
    // The live state of the unit: red when it has failed, green when it has passed.
    enum class state { testing, passed, failed };
    state unit_state() const;

    gfx::rect line_area() const { return {10, 100, screen_w_ - 20, 28}; }
    gfx::rect problem_area() const { return {10, 130, screen_w_ - 20, 28}; }
    gfx::rect plan_problem_area() const { return {10, 160, screen_w_ - 20, 28}; }
    gfx::rect settings_problem_area() const { return {10, 190, screen_w_ - 20, 28}; }
    // UI thread, at the start: what testap.ini says that the program cannot take, shown in red
    // below the plan's line for as long as the program runs.
    void set_settings_problems(std::vector<std::string> problems) {
        settings_problems_ = std::move(problems);
    }
    std::string settings_line() const;
    gfx::rect verdict_area() const;
    // At the top, between the report rate and Quit: the unit's identity, and at its right
    // end, once the writer reports, today's yield and count.
    gfx::rect identity_area() const;
    gfx::rect yield_area() const;

  private:
    // The unit's state, what it misses or what failed it; missing_line adds the CPI measured.
    std::string status_line() const;
    bool has_plan() const { return unit_ && unit_->has_plan(); }
    void draw_identity(gfx::canvas& g);
    gfx::rect top_area() const;
    station_today::layout lay_out_today() const;
    bool identity_shown() const;
    void invalidate_coverage();

    ui_mgr& ui_;
    const key_table& keys_;
    const gfx::font_table& fonts_;
    relaxed<int> screen_w_, screen_h_; // the writer's thread reads them
    const unit_tracker* unit_ = nullptr;
    const plan_file* plan_ = nullptr;
    std::uint64_t shown_version_ = 0;
    bool keyboard_shown_ = false;
    gfx::rect device_area_{};
    station_today today_;
    std::vector<std::string> settings_problems_;
};
