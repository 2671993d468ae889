#include "features/line/plan_coverage.h"

#include "widgets/text.h"

#include <algorithm>

namespace {

constexpr gfx::argb green = 0xFF20E040;
constexpr gfx::argb red = 0xFFFF3030;
constexpr gfx::argb warning = 0xFFFFA040;
// Lamps stand 2 pixels apart: an edge as wide as that stays off the next lamp.
constexpr int edge = 2;

// A frame of `width` pixels around the outside of `r`.
void frame(gfx::canvas& g, const gfx::rect& r, int width, gfx::argb colour) {
    g.fill_rect({r.x - width, r.y - width, r.w + 2 * width, width}, colour);
    g.fill_rect({r.x - width, r.bottom(), r.w + 2 * width, width}, colour);
    g.fill_rect({r.x - width, r.y, width, r.h}, colour);
    g.fill_rect({r.right(), r.y, width, r.h}, colour);
}

gfx::text_style left_aligned(const gfx::font_table& fonts, int font, gfx::argb colour) {
    return {&fonts, font, colour, gfx::align::start, gfx::align::center, false};
}

} // namespace

void plan_coverage::invalidate_coverage() {
    for (const mouse_button& b : mouse_buttons)
        if (const _UI_ITEM* lamp = ui_.find_widget(b.lamp))
            ui_.invalidate(
                {lamp->x - edge, lamp->y - edge, lamp->width + 2 * edge, lamp->height + 2 * edge});
    ui_.invalidate(line_area());
    if (keyboard_shown_)
        ui_.invalidate({keys_.keyboard_origin_x - edge, keys_.keyboard_origin_y - edge,
                        keys_.keyboard_extent_w + 2 * edge, keys_.keyboard_extent_h + 2 * edge});
}

void plan_coverage::on_timer(std::uint32_t now_ms) {
    if (has_plan()) {
        const unit_check* check = &unit_->check();
        if (check != shown_check_ || check->version() != shown_version_) {
            shown_check_ = check;
            shown_version_ = check->version();
            invalidate_coverage();
        }
    }
    if (verdict_until_ != 0 && static_cast<std::int32_t>(now_ms - verdict_until_) >= 0) {
        verdict_until_ = 0;
        const gfx::rect v = verdict_area();
        ui_.invalidate({v.x, v.y, v.w + 1, v.h + 1});
    }
}

void plan_coverage::show_verdict(const unit_record& r, std::uint32_t now_ms) {
    if (!has_plan())
        return;
    verdict_passed_ = r.passed;
    verdict_reason_ = r.reasons.substr(0, r.reasons.find("; "));
    verdict_until_ = std::max<std::uint32_t>(1, now_ms + verdict_ms);
    const gfx::rect v = verdict_area();
    ui_.invalidate({v.x, v.y, v.w + 1, v.h + 1});
}

void plan_coverage::set_results(int tested, int passed, int failed, const std::string& problem) {
    {
        std::lock_guard lk(results_lock_);
        tested_ = tested;
        passed_ = passed;
        failed_ = failed;
        problem_ = problem;
    }
    ui_.invalidate(line_area());
    ui_.invalidate(problem_area());
}

std::string plan_coverage::missing_line() const {
    if (!has_plan())
        return "";
    const std::string missing = unit_->check().missing_text();
    if (missing.empty())
        return pick("全部項目通過", "every item passed");
    const auto& items = unit_->check().items();
    const auto left =
        std::count_if(items.begin(), items.end(), [](const plan_item& i) { return !i.passed(); });
    // Only the start of a long list fits the line: the count says how much more there is.
    return (left > 3 ? format_text(pick("未完成 (%d)：", "missing (%d): "), static_cast<int>(left))
                     : std::string(pick("未完成：", "missing: "))) +
           missing;
}

std::string plan_coverage::results_line() const {
    std::lock_guard lk(results_lock_);
    if (tested_ < 0)
        return "";
    return format_text(
        pick("今日：測試 %d，通過 %d，失敗 %d", "today: %d tested, %d passed, %d failed"), tested_,
        passed_, failed_);
}

void plan_coverage::draw_edges(gfx::canvas& g) {
    const unit_check& check = unit_->check();
    for (int b = 0; b < button_count; ++b) {
        const _UI_ITEM* lamp = ui_.find_widget(button_at(b).lamp);
        if (lamp && check.button_passed(b))
            frame(g, {lamp->x, lamp->y, lamp->width, lamp->height}, edge, green);
    }
    if (!keyboard_shown_)
        return;
    const int n = std::clamp(keys_.key_count, 0, key_table::capacity);
    for (int i = 0; i < n; ++i) {
        const key_record& k = keys_.keys[static_cast<std::size_t>(i)];
        // Two pixels wide, three inside the key's edge: inside the warning edge of a key that
        // chattered, and the white of a held key stays around it.
        constexpr int inset = 5;
        if (check.key_passed(i))
            frame(g,
                  {keys_.keyboard_origin_x + k.x + inset, keys_.keyboard_origin_y + k.y + inset,
                   k.width - 2 * inset, k.height - 2 * inset},
                  2, green);
    }
}

void plan_coverage::draw_verdict(gfx::canvas& g) {
    const gfx::rect v = verdict_area();
    g.set_clip_round_rect(v.x, v.y, v.right(), v.bottom(), 10, 10);
    g.fill_rect(v, 0xE0101010);
    const gfx::argb colour = verdict_passed_ ? green : red;
    g.draw_text(verdict_passed_ ? pick("通過", "PASS") : pick("不合格", "FAIL"),
                {v.x, v.y + 10, v.w, 150},
                {&fonts_, 6, colour, gfx::align::center, gfx::align::center, false});
    if (!verdict_passed_)
        g.draw_text(verdict_reason_, {v.x + 20, v.y + 165, v.w - 40, 80},
                    {&fonts_, 3, colour, gfx::align::center, gfx::align::center, false});
    g.reset_clip();
}

void plan_coverage::paint_above_widgets(gfx::canvas& g) {
    std::string problem;
    {
        std::lock_guard lk(results_lock_);
        problem = problem_;
    }
    const auto problem_line = [&](const gfx::rect& p, const std::string& text) {
        g.fill_rect(p, 0xC8202020);
        g.draw_text(text, {p.x + 8, p.y, p.w - 16, p.h}, left_aligned(fonts_, 9, warning));
    };
    if (!problem.empty())
        problem_line(problem_area(), pick("結果未記錄：", "results: ") + problem);
    if (!plan_problem_.empty())
        problem_line(plan_problem_area(),
                     pick("測試計畫未使用：", "test plan not used: ") + plan_problem_);
    if (!has_plan())
        return;
    draw_edges(g);
    const gfx::rect line = line_area();
    g.fill_rect(line, 0xC8202020);
    const bool complete = unit_->check().missing_text().empty();
    g.draw_text(missing_line(), {line.x + 8, line.y, line.w * 2 / 3, line.h},
                left_aligned(fonts_, 9, complete ? green : 0xFFFFFFFF));
    g.draw_text(results_line(), {line.x + line.w * 2 / 3, line.y, line.w / 3 - 8, line.h},
                {&fonts_, 9, 0xFFFFFFFF, gfx::align::end, gfx::align::center, false});
    if (verdict_until_ != 0)
        draw_verdict(g);
}
