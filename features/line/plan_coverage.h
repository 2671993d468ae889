// What the window shows of the unit under test against the test plan: a green edge on every
// lamp and key that has passed (around their own colours, never instead of them), a line
// with what is still missing, the station's count for today, and the verdict of the unit that
// just ended, large, for two seconds. Without a plan only a problem with the results shows.
#pragma once

#include "features/keyboard/key_table.h"
#include "features/line/unit_tracker.h"
#include "results/unit_record.h"
#include "widgets/paint.h"
#include "widgets/relaxed.h"
#include "widgets/ui_mgr.h"

#include <cstdint>
#include <mutex>
#include <string>

class plan_coverage final : public paint_overlay {
  public:
    static constexpr std::uint32_t verdict_ms = 2000;

    plan_coverage(ui_mgr& ui, const key_table& keys, const gfx::font_table& fonts, int screen_w,
                  int screen_h, bool chinese)
        : ui_(ui), keys_(keys), fonts_(fonts), screen_w_(screen_w), screen_h_(screen_h),
          chinese_(chinese) {}

    // UI thread. The unit whose coverage is shown; its plan decides whether any is.
    void follow(const unit_tracker* unit) { unit_ = unit; }
    // UI thread, every tick: repaints what the coverage changed, and ends the verdict.
    void on_timer(std::uint32_t now_ms);
    void show_verdict(const unit_record& r, std::uint32_t now_ms);
    void set_keyboard_shown(bool shown) { keyboard_shown_ = shown; }

    // UI thread: why the test plan was not taken; the window runs as without one.
    void set_plan_problem(std::string text) { plan_problem_ = std::move(text); }

    // Any thread: the results writer reports here.
    void set_results(int tested, int passed, int failed, const std::string& problem);

    void paint_above_widgets(gfx::canvas& g) override;

    // For tests: what the lines say.
    std::string missing_line() const;
    std::string results_line() const;
    const std::string& plan_problem() const { return plan_problem_; }
    bool verdict_shown() const { return verdict_until_ != 0; }

    // Under the report rate, above the lists and the keyboard picture, which at 768 lines high
    // reaches down to the toolbar's notes.
    gfx::rect line_area() const { return {10, 100, screen_w_ - 20, 28}; }
    gfx::rect problem_area() const { return {10, 130, screen_w_ - 20, 28}; }
    gfx::rect plan_problem_area() const { return {10, 160, screen_w_ - 20, 28}; }
    gfx::rect verdict_area() const { return {screen_w_ / 2 - 420, screen_h_ / 2 - 130, 840, 260}; }

  private:
    bool has_plan() const { return unit_ && unit_->has_plan(); }
    void draw_edges(gfx::canvas& g);
    void draw_verdict(gfx::canvas& g);
    void invalidate_coverage();
    const char* pick(const char* zh, const char* en) const { return chinese_ ? zh : en; }

    ui_mgr& ui_;
    const key_table& keys_;
    const gfx::font_table& fonts_;
    int screen_w_, screen_h_;
    bool chinese_;
    const unit_tracker* unit_ = nullptr;
    const unit_check* shown_check_ = nullptr;
    std::uint64_t shown_version_ = 0;
    bool keyboard_shown_ = false;
    std::uint32_t verdict_until_ = 0; // 0: no verdict shown
    bool verdict_passed_ = false;
    std::string verdict_reason_;
    std::string plan_problem_;

    mutable std::mutex results_lock_;
    int tested_ = -1, passed_ = 0, failed_ = 0; // -1 until the writer reports
    std::string problem_;
};
