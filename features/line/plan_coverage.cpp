/*
 * Paints over the widgets how far the unit under test has come, today's counts and yield, and the
 * verdict of the last unit. The texts are built afresh from the unit, the plan and the last
 * reported results whenever they are needed, and on_timer() asks for a repaint when the unit's
 * version or state is no longer the one shown. Results come in through set_results() under
 * results_lock_; the functions that read them take that lock themselves, so they must not be
 * called while it is held. lay_out_yield() places the yield, and the identity and the status line
 * fit themselves around its answer.
 */
#include "features/line/plan_coverage.h"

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
// Lamps stand 2 pixels apart: an edge as wide as that stays off the next lamp.
constexpr int edge = 2;

// A frame of `width` pixels around the outside of `r`.
void frame(gfx::canvas& g, const gfx::rect& r, int width, gfx::argb colour) {
    // The top and bottom strips take the corners and the side strips only the height of `r`, so no
    // pixel is filled twice. For a rectangle at 100,50 of 20 by 10 and a width of 2, the top strip
    // is 98,48 and 24 by 2.
    g.fill_rect({r.x - width, r.y - width, r.w + 2 * width, width}, colour);
    g.fill_rect({r.x - width, r.bottom(), r.w + 2 * width, width}, colour);
    g.fill_rect({r.x - width, r.y, width, r.h}, colour);
    g.fill_rect({r.right(), r.y, width, r.h}, colour);
}

// Text on one line, centred in the height of its box and with the ellipsis on for text wider than
// the box. `font` is an index into the table passed with it, so the two must belong together.
gfx::text_style one_line(const gfx::font_table& fonts, int font, gfx::argb colour,
                         gfx::align h = gfx::align::start) {
    gfx::text_style s{&fonts, font, colour, h, gfx::align::center, false};
    s.ellipsis = true;
    return s;
}

// Red is the default, so a failed unit and one that ended in an error share it; the word in
// draw_verdict() tells them apart.
gfx::argb colour_of(unit_outcome o) {
    switch (o) {
    case unit_outcome::pass:
        return green;
    case unit_outcome::aborted:
        return amber;
    default:
        return red;
    }
}

// The yield is read from a step back: about 9 mm high on a 24-inch screen of 1080 lines.
constexpr int yield_font_px = 44;
// Indexes into fonts_, not sizes. The yield itself has its own table, where its index is 0.
constexpr int caption_font = 9, count_font = 0, in_line_font = 3;
// What the unit's identity keeps beside the yield: room for a serial of a dozen characters.
constexpr int identity_room = 180;

} // namespace

plan_coverage::plan_coverage(ui_mgr& ui, const key_table& keys, const gfx::font_table& fonts,
                             int screen_w, int screen_h, bool chinese)
    : ui_(ui), keys_(keys), fonts_(fonts), screen_w_(screen_w), screen_h_(screen_h),
      chinese_(chinese) {
    // A table with this one face, so the large yield needs no entry in the shared fonts_, and
    // index 0 is right wherever *yield_font_ is passed.
    const gfx::font_face face[] = {{"Arial Black", yield_font_px}};
    yield_font_ = std::make_unique<gfx::font_table>(face);
}

plan_coverage::~plan_coverage() = default;

gfx::rect plan_coverage::verdict_area() const {
    // Keeps 20 pixels free on both sides of a narrow screen: 1920 wide gives a box of 840 at x
    // 540, 800 wide gives one of 760 at x 20.
    const int w = std::min(840, screen_w_ - 40);
    return {screen_w_ / 2 - w / 2, screen_h_ / 2 - 130, w, 260};
}

void plan_coverage::invalidate_coverage() {
    // The edge is painted outside the lamp, so the lamp's own rectangle is not enough: without the
    // extra pixels on each side an edge would stay behind when the next unit starts.
    for (const mouse_button& b : mouse_buttons)
        if (const _UI_ITEM* lamp = ui_.find_widget(b.lamp))
            ui_.invalidate(
                {lamp->x - edge, lamp->y - edge, lamp->width + 2 * edge, lamp->height + 2 * edge});
    ui_.invalidate(line_area());
    ui_.invalidate(plan_problem_area());
    ui_.invalidate(device_area_);
    // A serial scanned or cleared moves the yield's box: the whole top is redrawn.
    ui_.invalidate(top_area());
    const gfx::rect v = verdict_area();
    ui_.invalidate({v.x, v.y, v.w + 1, v.h + 1});
    if (keyboard_shown_)
        ui_.invalidate({keys_.keyboard_origin_x - edge, keys_.keyboard_origin_y - edge,
                        keys_.keyboard_extent_w + 2 * edge, keys_.keyboard_extent_h + 2 * edge});
}

void plan_coverage::on_timer() {
    if (!unit_)
        return;
    // Faults come from the analysis, which changes with every report: the state is compared,
    // not only the unit's version.
    const std::uint64_t version = unit_->version() * 4 + static_cast<std::uint64_t>(unit_state());
    // The factor 4 keeps version and state apart as long as the state's value stays below 4:
    // version 7 with state 2 gives 30, version 8 with state 0 gives 32. More states than that need
    // a larger factor.
    if (version != shown_version_) {
        shown_version_ = version;
        invalidate_coverage();
    }
}

void plan_coverage::set_results(const outcome_counts& today, const yield_figures& yields,
                                const std::string& problem) {
    {
        // The lock covers only the copying and is released before the repaints are asked for,
        // since painting takes it too. An empty `problem` takes an earlier one off the screen, and
        // reported_ stays set from the first report on.
        std::lock_guard lk(results_lock_);
        reported_ = true;
        today_ = today;
        yields_ = yields;
        problem_ = problem;
    }
    // The yield's box grows with its text, and the identity gives it room: both are redrawn.
    ui_.invalidate(top_area());
    ui_.invalidate(line_area());
    ui_.invalidate(problem_area());
}

plan_coverage::state plan_coverage::unit_state() const {
    if (!unit_)
        return state::testing;
    // Faults are asked first, so they fail a unit whether or not there is a plan, and even when
    // all its items have passed. A unit without a plan can fail but not pass: without faults it
    // stays in testing.
    if (!unit_->judge_faults().empty())
        return state::failed;
    if (has_plan() && unit_->check().tested() && unit_->check().all_items_passed() &&
        !unit_->serial_problem())
        return state::passed;
    return state::testing;
}

// The CPI text only follows a status, after three spaces. With no status the result is empty even
// if there is a CPI text, and the line is then not painted at all.
std::string plan_coverage::missing_line() const {
    if (!unit_)
        return "";
    const std::string status = status_line();
    const std::string cpi = unit_->check().cpi_text(chinese_);
    return cpi.empty() || status.empty() ? status : status + "   " + cpi;
}

// The first case that applies wins: a fault, no plan, items still missing, a serial still wanted.
// Only the first fault is told. The serial is asked for once nothing else is missing, so the
// operator is given the test items first.
std::string plan_coverage::status_line() const {
    const std::vector<finding> faults = unit_->judge_faults();
    if (!faults.empty())
        return pick("不合格：", "FAIL: ") + finding_text(faults.front(), chinese_);
    if (!has_plan())
        return "";
    const std::vector<finding> missing = unit_->check().missing();
    if (missing.empty() && unit_->serial_problem())
        return pick("全部項目通過：請掃描本件的序號", "every item passed: scan the unit's serial");
    if (missing.empty())
        return pick("全部項目通過：拔除裝置，或按左＋右鍵測下一個",
                    "every item passed: unplug, or press left+right for the next unit");
    return findings_text(missing, chinese_);
}

// Empty until the first report, then two lines or more, with the total first. lay_out_yield() and
// draw_yield() take front() on the strength of that.
std::vector<std::string> plan_coverage::count_lines() const {
    std::lock_guard lk(results_lock_);
    if (!reported_)
        return {};
    const outcome_counts& t = today_;
    std::vector<std::string> lines{format_text(pick("測試 %d", "%d tested"), t.total()),
                                   format_text(pick("通過 %d  不合格 %d", "%d PASS  %d FAIL"),
                                               t[unit_outcome::pass], t[unit_outcome::fail])};
    // Errors and aborted units share a third line that is there only when one of them is above
    // zero: 2 and 1 give "2 ERROR  1 ABORTED", 0 and 1 give "1 ABORTED" without leading spaces.
    std::string rest;
    if (t[unit_outcome::error] > 0)
        rest = format_text(pick("錯誤 %d", "%d ERROR"), t[unit_outcome::error]);
    if (t[unit_outcome::aborted] > 0)
        rest += (rest.empty() ? "" : "  ") +
                format_text(pick("中止 %d", "%d ABORTED"), t[unit_outcome::aborted]);
    if (!rest.empty())
        lines.push_back(rest);
    return lines;
}

const char* plan_coverage::yield_caption() const {
    return pick("今日首次通過率", "first-pass yield today");
}

// An empty text means there is no yield to show; lay_out_yield() turns it into an empty area,
// which draw_yield() skips.
std::string plan_coverage::yield_line() const {
    std::lock_guard lk(results_lock_);
    return reported_ ? yields_.first_pass_text() : "";
}

std::string plan_coverage::device_line() const {
    const input_device* d = unit_ ? unit_->device_under_test() : nullptr;
    if (!d)
        return "";
    std::string text = d->name.empty() ? pick("受測裝置", "device under test") : d->name;
    // Both numbers are padded to four hexadecimal digits, so a vendor of 0x5a reads 005a.
    text += format_text("  %04x:%04x", d->vendor, d->product);
    if (!d->serial.empty())
        text += "  " + d->serial;
    return text;
}

std::string plan_coverage::serial_line() const {
    if (!unit_)
        return "";
    const unit_identity& id = unit_->identity();
    // The next serial alone also makes the line non-empty, and that is enough for identity_shown()
    // and for the tall serial row in draw_identity().
    std::string line = id.serial().empty() ? "" : pick("序號 ", "SN ") + id.serial();
    if (!id.next_serial().empty())
        line += pick("  下一件 ", "  next ") + id.next_serial();
    return line;
}

std::string plan_coverage::people_line() const {
    if (!unit_)
        return "";
    const unit_identity& id = unit_->identity();
    std::string line;
    if (!id.operator_name().empty())
        line = pick("作業員 ", "operator ") + id.operator_name();
    // The std::string is needed here: the spaces and the label are both plain character pointers,
    // which cannot be added to each other.
    if (!id.work_order().empty())
        line += (line.empty() ? "" : "  ") + std::string(pick("工單 ", "work order ")) +
                id.work_order();
    return line;
}

std::string plan_coverage::scan_line() const {
    // The conditional makes a temporary optional, and binding it to a const reference keeps it
    // alive until the function returns.
    const auto& event = unit_ ? unit_->identity().last_event() : std::nullopt;
    return event ? (chinese_ ? event->said.zh : event->said.en) : "";
}

// The strip between the report widget and the close button, 10 pixels clear of both, with places
// reckoned from the screen's width when either is not found. A report ending at 900 and a button
// at 1800 give x 910 and a width of 880. Where they leave no gap the width is 0, not negative.
gfx::rect plan_coverage::top_area() const {
    const _UI_ITEM* report = ui_.find_widget("Report");
    const _UI_ITEM* quit = ui_.find_widget("bt close");
    const int left = report ? report->x + report->width + 10 : screen_w_ / 2 + 150;
    const int right = quit ? quit->x - 10 : screen_w_ - 95;
    return {left, 5, std::max(0, right - left), 90};
}

// Tries the forms from the widest to the narrowest and takes the first that fits. The painting,
// the identity's area and the status line all call it, so they agree as long as the texts do not
// change between the calls.
plan_coverage::yield_layout plan_coverage::lay_out_yield() const {
    const std::string yield = yield_line();
    if (yield.empty())
        return {};
    const std::vector<std::string> counts = count_lines();
    // Measuring "100.0%" along with the real text keeps the column from growing as the yield goes
    // from one digit to three.
    const int first_column = std::max({gfx::measure_text(yield_caption(), fonts_, caption_font).w,
                                       gfx::measure_text("100.0%", *yield_font_, 0).w,
                                       gfx::measure_text(yield, *yield_font_, 0).w});
    int second_column = 0;
    for (const std::string& line : counts)
        second_column = std::max(second_column, gfx::measure_text(line, fonts_, count_font).w);
    // The 40 is 8 pixels of margin left and right and 24 between the columns, as draw_yield()
    // places them; the 16 below is the two margins alone. Change them together with the drawing.
    const int full = first_column + second_column + 40;
    const int compact =
        std::max(first_column, gfx::measure_text(counts.front(), fonts_, count_font).w) + 16;
    // The unit's serial keeps room beside the yield when there is one to show.
    const gfx::rect top = top_area();
    // With a top 480 wide and an identity to show, 290 is left. A first column of 150 and a second
    // of 110 need 300 and do not fit; with a first count 90 wide the compact form needs 166 and
    // does.
    const int room = top.w - (identity_shown() ? identity_room + 10 : 0);
    if (full <= room)
        return {{top.right() - full, top.y, full, top.h}, yield_form::whole, first_column};
    if (compact <= room)
        return {{top.right() - compact, top.y, compact, top.h}, yield_form::compact, first_column};
    // Too narrow for both: the serial keeps the top, the yield goes to the end of the line below.
    const gfx::rect line = line_area();
    const int width =
        std::min(line.w / 3, gfx::measure_text(in_line_yield(), fonts_, in_line_font).w + 16);
    return {{line.right() - width, line.y, width, line.h}, yield_form::in_line, 0};
}

std::string plan_coverage::in_line_yield() const {
    const std::vector<std::string> counts = count_lines();
    return std::string(pick("首次通過率 ", "first-pass yield ")) + yield_line() +
           (counts.empty() ? "" : "   " + counts.front());
}

gfx::rect plan_coverage::yield_area() const {
    return lay_out_yield().area;
}

// The whole top when there is no yield or it has gone to the line below, otherwise what is left of
// the yield less a gap of 10. A top at x 910 with the yield at x 1224 leaves 304 pixels.
gfx::rect plan_coverage::identity_area() const {
    const gfx::rect top = top_area();
    const yield_layout yield_at = lay_out_yield();
    const gfx::rect yield = yield_at.area;
    return yield.empty() || yield_at.form == yield_form::in_line
               ? top
               : gfx::rect{top.x, top.y, std::max(0, yield.x - 10 - top.x), top.h};
}

// The yield large, its caption above it and the counts beside it; where the top is narrow, the
// count of units tested below it.
void plan_coverage::draw_yield(gfx::canvas& g) {
    const yield_layout layout = lay_out_yield();
    const gfx::rect a = layout.area;
    if (a.empty() || !g.may_change(a))
        return;
    // Heights are measured on fixed samples, "Hg" having both a tall letter and one that reaches
    // below the line, so the rows do not move with the text shown.
    const int caption_h = gfx::measure_text("Hg", fonts_, caption_font).h;
    const int yield_h = gfx::measure_text("0%", *yield_font_, 0).h;
    const int count_h = gfx::measure_text("Hg", fonts_, count_font).h;
    g.fill_rect(a, shade);
    if (layout.form == yield_form::in_line) {
        g.draw_text(in_line_yield(), {a.x + 8, a.y, a.w - 16, a.h},
                    one_line(fonts_, in_line_font, white, gfx::align::end));
        return;
    }
    // In the whole form the second column starts after this width, so the first must keep to it;
    // the compact form has one column and uses all between the margins.
    const int first_w = layout.form == yield_form::whole ? layout.first_column : a.w - 16;
    g.draw_text(yield_caption(), {a.x + 8, a.y, first_w, caption_h},
                one_line(fonts_, caption_font, 0xFFA0A0A0));
    g.draw_text(yield_line(), {a.x + 8, a.y + caption_h, first_w, yield_h},
                one_line(*yield_font_, 0, white));
    const std::vector<std::string> counts = count_lines();
    if (layout.form == yield_form::compact) {
        const int top = a.y + caption_h + yield_h;
        g.draw_text(counts.front(), {a.x + 8, top, a.w - 16, a.bottom() - top},
                    one_line(fonts_, count_font, white));
        return;
    }
    const int x = a.x + 8 + layout.first_column + 24;
    // Centres the block of lines in the height: three lines of 20 in a box of 90 start 15 below
    // its top.
    int y = a.y + (a.h - count_h * static_cast<int>(counts.size())) / 2;
    for (const std::string& line : counts) {
        g.draw_text(line, {x, y, a.right() - 8 - x, count_h}, one_line(fonts_, count_font, white));
        y += count_h;
    }
}

// A plan that requires a serial shows the identity even while all its texts are empty, so that "no
// serial" has a place to appear. Works without a unit, because the yield is laid out before
// paint_above_widgets() checks for one.
bool plan_coverage::identity_shown() const {
    const bool required = plan_ && plan_->plan() && plan_->plan()->serial.required;
    return required || !serial_line().empty() || !people_line().empty() || !scan_line().empty();
}

// Needs a unit: unit_ is used below without a check, and paint_above_widgets() returns before this
// call when there is none.
void plan_coverage::draw_identity(gfx::canvas& g) {
    if (!g.may_change(identity_area()))
        return;
    const std::string serial = serial_line(), people = people_line(), scan = scan_line();
    const gfx::rect a = identity_area();
    const bool required = plan_ && plan_->plan() && plan_->plan()->serial.required;
    if (!identity_shown() || a.w < 80)
        return;
    const bool big = !serial.empty() || required;
    // Each row's height here must match what `y` moves by below, or text runs past the shade. A
    // serial and people without a scan make 68; with the scan it is 90, the full height of the
    // top.
    const int height = 4 + (big ? 44 : 0) + (people.empty() ? 0 : 20) + (scan.empty() ? 0 : 22);
    g.fill_rect({a.x, a.y, a.w, std::min(a.h, height)}, shade);
    int y = a.y + 2;
    if (big) {
        // Large enough to read from the bench, smaller where the screen leaves little room.
        const int serial_font = a.w >= 360 ? 4 : 3;
        g.draw_text(serial.empty() ? pick("無序號", "no serial") : serial,
                    {a.x + 8, y, a.w - 16, 44},
                    one_line(fonts_, serial_font, serial.empty() ? warning : white));
        y += 44;
    }
    if (!people.empty()) {
        g.draw_text(people, {a.x + 8, y, a.w - 16, 20}, one_line(fonts_, 9, white));
        y += 20;
    }
    // The colour tells the scan's fate apart from its words: red for one that was refused, green
    // otherwise.
    const auto& event = unit_->identity().last_event();
    g.draw_text(scan, {a.x + 8, y, a.w - 16, 22},
                one_line(fonts_, 9, event && !event->accepted ? red : green));
}

std::string plan_coverage::plan_problem() const {
    return plan_ ? plan_->error() : "";
}

// Called only when there is a unit with a plan; unit_ is not checked again here. A lamp whose
// widget is not found is passed over.
void plan_coverage::draw_edges(gfx::canvas& g) {
    const unit_check& check = unit_->check();
    for (int b = 0; b < button_count; ++b) {
        const _UI_ITEM* lamp = ui_.find_widget(button_at(b).lamp);
        if (lamp && check.button_passed(b))
            frame(g, {lamp->x, lamp->y, lamp->width, lamp->height}, edge, green);
    }
    if (!keyboard_shown_)
        return;
    // Keeps the loop inside the array whatever key_count holds: a negative count draws nothing,
    // one above the capacity stops at it.
    const int n = std::clamp(keys_.key_count, 0, key_table::capacity);
    for (int i = 0; i < n; ++i) {
        const key_record& k = keys_.keys[static_cast<std::size_t>(i)];
        // Two pixels wide, three inside the key's edge: inside the warning edge of a key that
        // chattered, and the white of a held key stays around it.
        constexpr int inset = 5;
        // frame() paints outside the rectangle it gets, so an inset of 5 less the width of 2
        // leaves 3 pixels free. On a key 40 wide at x 100 the sides fall on 103 to 104 and 135 to
        // 136.
        if (check.key_passed(i))
            frame(g,
                  {keys_.keyboard_origin_x + k.x + inset, keys_.keyboard_origin_y + k.y + inset,
                   k.width - 2 * inset, k.height - 2 * inset},
                  2, green);
    }
}

void plan_coverage::draw_verdict(gfx::canvas& g, const unit_record& r) {
    const gfx::rect v = verdict_area();
    // Holds for all drawing until reset_clip() at the end; a return in between would leave later
    // drawing cut to this box.
    g.set_clip_round_rect(v.x, v.y, v.right(), v.bottom(), 10, 10);
    g.fill_rect(v, 0xE0101010);
    const gfx::argb colour = colour_of(r.outcome);
    const char* word = r.outcome == unit_outcome::pass      ? pick("通過", "PASS")
                       : r.outcome == unit_outcome::fail    ? pick("不合格", "FAIL")
                       : r.outcome == unit_outcome::aborted ? pick("中止", "ABORTED")
                                                            : pick("錯誤", "ERROR");
    g.draw_text(word, {v.x, v.y + 10, v.w, 150},
                {&fonts_, 6, colour, gfx::align::center, gfx::align::center, false});
    // The serial, so that the verdict is matched to the labelled unit in hand.
    const bool named = !r.unit_serial.empty();
    std::string reason = findings_text(r.findings, chinese_, 1);
    gfx::argb reason_colour = colour;
    // A pass close to a limit: the operator sees it now, the report counts it.
    if (reason.empty() && !r.marginal.empty()) {
        reason = pick("邊際通過：", "marginal: ");
        // Names are joined by commas and only "cpi" is put in capitals: "cpi" and "jitter" read
        // "marginal: CPI, jitter". This is reached only when the findings gave no reason.
        for (std::size_t i = 0; i < r.marginal.size(); ++i)
            reason +=
                (i ? ", " : "") + (r.marginal[i] == "cpi" ? std::string("CPI") : r.marginal[i]);
        reason_colour = warning;
    }
    // Without a serial the reason may use 80 pixels of height; with one it stops at 210, where the
    // serial's row begins.
    if (!reason.empty())
        g.draw_text(reason, {v.x + 20, v.y + 160, v.w - 40, named ? 50 : 80},
                    {&fonts_, 3, reason_colour, gfx::align::center, gfx::align::center, false});
    if (named)
        g.draw_text(pick("序號 ", "SN ") + r.unit_serial, {v.x + 20, v.y + 210, v.w - 40, 40},
                    {&fonts_, 3, white, gfx::align::center, gfx::align::center, false});
    g.reset_clip();
}

// Problems with the results or the plan and the yield come before the check for a unit, so they
// show without one. The verdict is drawn last because it must lie over everything else.
void plan_coverage::paint_above_widgets(gfx::canvas& g) {
    std::string problem;
    {
        // Copied out so that the lock is free again before draw_yield(), whose helpers take it: a
        // std::mutex must not be locked twice by one thread.
        std::lock_guard lk(results_lock_);
        problem = problem_;
    }
    if (!problem.empty()) {
        const gfx::rect p = problem_area();
        g.fill_rect(p, shade);
        g.draw_text(pick("結果未記錄：", "results: ") + problem, {p.x + 8, p.y, p.w - 16, p.h},
                    one_line(fonts_, 9, warning));
    }
    if (const std::string plan_error = plan_problem(); !plan_error.empty()) {
        const gfx::rect p = plan_problem_area();
        g.fill_rect(p, 0xE0801010);
        g.draw_text(pick("測試計畫未使用：", "test plan not used: ") + plan_error,
                    {p.x + 8, p.y, p.w - 16, p.h}, one_line(fonts_, 9, white));
    }
    draw_yield(g);
    if (!unit_)
        return;
    if (const std::string device = g.may_change(device_area_) ? device_line() : "";
        !device.empty() && !device_area_.empty()) {
        g.fill_rect(device_area_, shade);
        g.draw_text(device,
                    {device_area_.x + 4, device_area_.y, device_area_.w - 8, device_area_.h},
                    one_line(fonts_, 10, white));
    }
    if (has_plan())
        draw_edges(g);
    draw_identity(g);
    // Without a plan the line shows only when a fault has failed the unit.
    const std::string status = g.may_change(line_area()) ? missing_line() : "";
    if (!status.empty()) {
        // When the yield sits at the end of this line, the shade and the text stop where it
        // begins; otherwise they would paint over it, since it has been drawn already.
        const yield_layout yield = lay_out_yield();
        const int yield_w = yield.form == yield_form::in_line ? yield.area.w : 0;
        const gfx::rect line = line_area();
        g.fill_rect({line.x, line.y, line.w - yield_w, line.h}, shade);
        const state now = unit_state();
        const gfx::argb colour = now == state::failed ? red : now == state::passed ? green : white;
        g.draw_text(status, {line.x + 8, line.y, line.w - yield_w - 16, line.h},
                    one_line(fonts_, 9, colour));
    }
    // The log lists the outcomes itself: the verdict would hide its table.
    if (const auto& last = unit_->last_record();
        last && ui_.current_page() != station_log_page::page)
        draw_verdict(g, *last);
}
