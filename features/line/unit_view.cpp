/*
 * Builds the text lines and boxes for the unit under test and paints them over the window's
 * widgets. The tracker and the plan are read afresh through the followed pointers for each line;
 * of the unit, only one number is kept, which the timer compares to decide on a repaint. The state
 * that colours the status line also goes into that number, so a change of colour brings its own
 * redraw. Without a followed unit its lines are empty, while the day's figures and the results,
 * plan and settings problems are still painted.
 */
#include "features/line/unit_view.h"

#include "features/line/coverage_marks.h"
#include "features/line/verdict_banner.h"

#include "features/line/station_log_page.h"
#include "results/finding_text.h"
#include "widgets/text.h"

#include <algorithm>

namespace {

constexpr gfx::argb green = 0xFF20E040;
constexpr gfx::argb red = 0xFFFF3030;
constexpr gfx::argb amber = 0xFFFFB020;
constexpr gfx::argb warning = 0xFFFFA040;
constexpr gfx::argb white = 0xFFFFFFFF;
constexpr gfx::argb shade = 0xC8202020;
// What the unit's identity keeps beside the yield: room for a serial of a dozen characters.
constexpr int identity_room = 180;

} // namespace

unit_view::unit_view(ui_mgr& ui, const key_table& keys, const gfx::font_table& fonts, int screen_w,
                     int screen_h)
    : ui_(ui), keys_(keys), fonts_(fonts), screen_w_(screen_w), screen_h_(screen_h), today_(fonts) {
}

gfx::rect unit_view::verdict_area() const {
    return verdict_banner_area(screen_w_, screen_h_);
}

void unit_view::invalidate_coverage() {
    invalidate_coverage_marks(ui_, keys_, keyboard_shown_);
    ui_.invalidate(line_area());
    ui_.invalidate(plan_problem_area());
    ui_.invalidate(device_area_);
    // A serial scanned or cleared moves the yield's box: the whole top is redrawn.
    ui_.invalidate(top_area());
    const gfx::rect v = verdict_area();
    ui_.invalidate({v.x, v.y, v.w + 1, v.h + 1});
}

void unit_view::on_timer() {
    if (!unit_)
        return;
    // Faults come from the analysis, which changes with every report: the state is compared,
    // not only the unit's version.
    const std::uint64_t version = unit_->version() * 4 + static_cast<std::uint64_t>(unit_state());
    // Multiplying by four leaves room for the three states, so no two pairs give the same number:
    // version 5 gives 20 testing, 21 passed and 22 failed, and version 6 starts at 24.
    if (version != shown_version_) {
        shown_version_ = version;
        invalidate_coverage();
    }
}

void unit_view::set_results(const outcome_counts& today, const yield_figures& yields,
                            const std::string& problem) {
    // The figures are stored before anything is invalidated, so that the repaint this causes finds
    // the new ones.
    today_.set(today, yields, problem);
    // The yield's box grows with its text, and the identity gives it room: both are redrawn.
    ui_.invalidate(top_area());
    ui_.invalidate(line_area());
    ui_.invalidate(problem_area());
}

unit_view::state unit_view::unit_state() const {
    if (!unit_)
        return state::testing;
    // Faults come first and need no plan: a unit whose items have all passed still shows as failed
    // once a fault exceeds its allowance.
    if (!unit_->judge_faults().empty())
        return state::failed;
    // Complete items are not enough: something must have been tested, and a serial that does not
    // do for the plan holds the unit at testing.
    if (has_plan() && unit_->check().tested() && unit_->check().all_items_passed() &&
        !unit_->serial_problem())
        return state::passed;
    return state::testing;
}

std::string unit_view::missing_line() const {
    if (!unit_)
        return "";
    const std::string status = status_line();
    const std::string cpi = unit_->check().cpi_text();
    // The CPI only follows a status. When either text is empty the status is returned as it is, so
    // a CPI alone never opens the line.
    return cpi.empty() || status.empty() ? status : status + "   " + cpi;
}

// Uses unit_ without checking it: the caller must have ruled out a null unit, as missing_line
// does.
std::string unit_view::status_line() const {
    const std::vector<finding> faults = unit_->judge_faults();
    // Only the first fault is named, and it hides the missing items until the unit is over or its
    // faults are gone.
    if (!faults.empty())
        return tr("FAIL: ") + finding_text(faults.front(), window_texts());
    if (!has_plan())
        return "";
    const std::vector<finding> missing = unit_->check().missing();
    if (missing.empty() && unit_->serial_problem())
        return tr("every item passed: scan the unit's serial");
    if (missing.empty())
        return tr("every item passed: unplug, or press left+right for the next unit");
    return findings_text(missing, window_texts());
}

std::string unit_view::device_line() const {
    const input_device* d = unit_ ? unit_->device_under_test() : nullptr;
    if (!d)
        return "";
    std::string text = d->name.empty() ? tr("device under test") : d->name;
    text += format_text("  %04x:%04x", d->vendor, d->product);
    if (!d->serial.empty())
        text += "  " + d->serial;
    return text;
}

std::string unit_view::serial_line() const {
    if (!unit_)
        return "";
    const unit_identity& id = unit_->identity();
    std::string line = id.serial().empty() ? "" : tr("SN ") + id.serial();
    // The next serial can stand without a current one, so this part brings its own leading spaces.
    if (!id.next_serial().empty())
        line += tr("  next ") + id.next_serial();
    return line;
}

std::string unit_view::people_line() const {
    if (!unit_)
        return "";
    const unit_identity& id = unit_->identity();
    std::string line;
    if (!id.operator_name().empty())
        line = tr("operator ") + id.operator_name();
    if (!id.work_order().empty())
        line += (line.empty() ? "" : "  ") + std::string(tr("work order ")) + id.work_order();
    return line;
}

std::string unit_view::scan_line() const {
    // The conditional yields a temporary optional, which the const reference keeps alive until the
    // function returns.
    const auto& event = unit_ ? unit_->identity().last_event() : std::nullopt;
    return event ? event->in(window_texts()) : "";
}

gfx::rect unit_view::top_area() const {
    const _UI_ITEM* report = ui_.find_widget("Report");
    const _UI_ITEM* quit = ui_.find_widget("bt close");
    // The box spans the gap between the two widgets, 10 pixels clear of each. If neither is found,
    // fixed offsets serve: a screen 1024 wide gives left 662, right 929 and a width of 267. A
    // negative gap becomes width 0.
    const int left = report ? report->x + report->width + 10 : screen_w_ / 2 + 150;
    const int right = quit ? quit->x - 10 : screen_w_ - 95;
    return {left, 5, std::max(0, right - left), 90};
}

station_today::layout unit_view::lay_out_today() const {
    // Room for the identity is reserved only while there is one to show. identity_shown must
    // therefore rest on texts and the plan, not on an area, or the two would call each other
    // without end.
    return today_.lay_out(top_area(), line_area(), identity_shown() ? identity_room : 0);
}

gfx::rect unit_view::yield_area() const {
    return lay_out_today().area;
}

gfx::rect unit_view::identity_area() const {
    const gfx::rect top = top_area();
    // The yield is laid out first and the identity takes what is left of it, less a gap of 10.
    // When the yield has no box, or sits in the status line instead, the identity gets the whole
    // top.
    const station_today::layout today = lay_out_today();
    return today.area.empty() || today.shape == station_today::form::in_line
               ? top
               : gfx::rect{top.x, top.y, std::max(0, today.area.x - 10 - top.x), top.h};
}

bool unit_view::identity_shown() const {
    // A plan that requires a serial keeps the box up even before a scan, so that the operator sees
    // the serial is lacking.
    const bool required = plan_ && plan_->plan() && plan_->plan()->serial.required;
    return required || !serial_line().empty() || !people_line().empty() || !scan_line().empty();
}

void unit_view::draw_identity(gfx::canvas& g) {
    if (!g.may_change(identity_area()))
        return;
    const std::string serial = serial_line(), people = people_line(), scan = scan_line();
    const gfx::rect a = identity_area();
    const bool required = plan_ && plan_->plan() && plan_->plan()->serial.required;
    // Under 80 pixels of width nothing is drawn, since the text loses 16 of them to margins.
    if (!identity_shown() || a.w < 80)
        return;
    const bool big = !serial.empty() || required;
    // The shade grows with the rows present: serial, people and scan together make 4 + 44 + 20 +
    // 22 = 90, exactly the height of the top area. A further row would run past it.
    const int height = 4 + (big ? 44 : 0) + (people.empty() ? 0 : 20) + (scan.empty() ? 0 : 22);
    g.fill_rect({a.x, a.y, a.w, std::min(a.h, height)}, shade);
    int y = a.y + 2;
    if (big) {
        // Large enough to read from the bench, smaller where the screen leaves little room.
        const int serial_font = a.w >= 360 ? 4 : 3;
        g.draw_text(serial.empty() ? tr("no serial") : serial, {a.x + 8, y, a.w - 16, 44},
                    one_line(fonts_, serial_font, serial.empty() ? warning : white));
        y += 44;
    }
    if (!people.empty()) {
        g.draw_text(people, {a.x + 8, y, a.w - 16, 20}, one_line(fonts_, 9, white));
        y += 20;
    }
    // Red marks a scan that was not accepted.
    const auto& event = unit_->identity().last_event();
    g.draw_text(scan, {a.x + 8, y, a.w - 16, 22},
                one_line(fonts_, 9, event && !event->accepted ? red : green));
}

std::string unit_view::settings_line() const {
    if (settings_problems_.empty())
        return "";
    std::string line = format_text(tr("settings: %s"), settings_problems_.front().c_str());
    // Only the first problem is spelled out and the rest are counted: three problems read as the
    // first "(and 2 more)".
    if (settings_problems_.size() > 1)
        line += format_text(tr(" (and %zu more)"), settings_problems_.size() - 1);
    return line;
}

std::string unit_view::plan_problem() const {
    return plan_ ? plan_->error() : "";
}

void unit_view::paint_above_widgets(gfx::canvas& g) {
    // What is painted later covers what came before, so the order of these blocks matters. The
    // three problem bars and the day's figures come before the check for a unit, because they must
    // show without one.
    if (const std::string problem = today_.problem(); !problem.empty()) {
        const gfx::rect p = problem_area();
        g.fill_rect(p, shade);
        g.draw_text(tr("results: ") + problem, {p.x + 8, p.y, p.w - 16, p.h},
                    one_line(fonts_, 9, warning));
    }
    if (const std::string plan_error = plan_problem(); !plan_error.empty()) {
        const gfx::rect p = plan_problem_area();
        g.fill_rect(p, 0xE0801010);
        g.draw_text(tr("test plan not used: ") + plan_error, {p.x + 8, p.y, p.w - 16, p.h},
                    one_line(fonts_, 9, white));
    }
    if (const std::string settings = settings_line(); !settings.empty()) {
        const gfx::rect p = settings_problem_area();
        g.fill_rect(p, 0xE0801010);
        g.draw_text(settings, {p.x + 8, p.y, p.w - 16, p.h}, one_line(fonts_, 9, white));
    }
    today_.draw(g, lay_out_today());
    if (!unit_)
        return;
    // The text is built only if this area may change in the current paint; otherwise it stays
    // empty and the block is skipped.
    if (const std::string device = g.may_change(device_area_) ? device_line() : "";
        !device.empty() && !device_area_.empty()) {
        g.fill_rect(device_area_, shade);
        g.draw_text(device,
                    {device_area_.x + 4, device_area_.y, device_area_.w - 8, device_area_.h},
                    one_line(fonts_, 10, white));
    }
    if (has_plan())
        draw_coverage_marks(g, ui_, keys_, unit_->check(), keyboard_shown_);
    draw_identity(g);
    // Without a plan the line shows only when a fault has failed the unit.
    const std::string status = g.may_change(line_area()) ? missing_line() : "";
    if (!status.empty()) {
        const station_today::layout today = lay_out_today();
        // When the yield shares this line, its width is taken off the shade and the text, so that
        // the status does not cover the figures drawn earlier.
        const int yield_w = today.shape == station_today::form::in_line ? today.area.w : 0;
        const gfx::rect line = line_area();
        g.fill_rect({line.x, line.y, line.w - yield_w, line.h}, shade);
        const state now = unit_state();
        // White covers both a unit still being tested and one whose items are complete but whose
        // serial is not in order, as unit_state calls both testing.
        const gfx::argb colour = now == state::failed ? red : now == state::passed ? green : white;
        g.draw_text(status, {line.x + 8, line.y, line.w - yield_w - 16, line.h},
                    one_line(fonts_, 9, colour));
    }
    // The log lists the outcomes itself: the verdict would hide its table.
    if (const auto& last = unit_->last_record();
        last && ui_.current_page() != station_log_page::page)
        draw_verdict_banner(g, verdict_area(), *last, fonts_);
}
