/*
 * Holds the day's figures as they were last reported and paints them as a block of large yield and
 * small counts. set() stores a report under lock_, and each reader takes the same lock and returns
 * copies, so measuring and drawing run without holding it. lay_out() must come before draw(): it
 * picks the form, the place and the size of the type, and draw() trusts that choice with the same
 * margins. Until the first report the yield text is empty and the layout has no form.
 */
#include "features/line/station_today.h"

#include "widgets/paint.h"
#include "widgets/text.h"

#include <algorithm>

namespace {

// Alpha is the top byte: shade has 0xC8, 200 of 255, so what lies behind the block shows through a
// little.
constexpr gfx::argb white = 0xFFFFFFFF, grey = 0xFFA0A0A0, shade = 0xC8202020;
// Indexes into the font table handed to the constructor; the large yield has tables of its own.
constexpr int caption_font = 9, count_font = 0, in_line_font = 3;

int line_height(const gfx::font_table& fonts, int font) {
    return gfx::measure_text("Hg", fonts, font).h;
}

} // namespace

// The yield is read from a step back: 44 px is about 9 mm high on a 24-inch screen of 1080
// lines, and 32 px still stands over 22 px.
station_today::station_today(const gfx::font_table& fonts) : fonts_(fonts) {
    // One table per size, each with a single face at index 0. The order must stay that of
    // yield_px, since layout::yield_size indexes both.
    for (const int px : yield_px) {
        const gfx::font_face face[] = {{"Arial Black", px}};
        yield_fonts_.push_back(std::make_unique<gfx::font_table>(face));
    }
}

station_today::~station_today() = default;

void station_today::set(const outcome_counts& today, const yield_figures& yields,
                        const std::string& problem) {
    // All four change under one lock, so reported_ is not seen set while the counts are still the
    // old ones.
    std::lock_guard lk(lock_);
    reported_ = true;
    today_ = today;
    yields_ = yields;
    problem_ = problem;
}

std::string station_today::yield_line() const {
    std::lock_guard lk(lock_);
    return reported_ ? yields_.first_pass_text() : "";
}

std::string station_today::problem() const {
    std::lock_guard lk(lock_);
    return problem_;
}

std::vector<std::string> station_today::count_lines() const {
    std::lock_guard lk(lock_);
    if (!reported_)
        return {};
    const outcome_counts& t = today_;
    std::vector<std::string> lines{
        format_text(tr("%d tested"), t.total()),
        format_text(tr("%d PASS  %d FAIL"), t[unit_outcome::pass], t[unit_outcome::fail])};
    // Errors and aborts share a third line that exists only when one of them is above zero: 2 and
    // 1 give "2 ERROR  1 ABORTED".
    std::string rest;
    if (t[unit_outcome::error] > 0)
        rest = format_text(tr("%d ERROR"), t[unit_outcome::error]);
    if (t[unit_outcome::aborted] > 0)
        rest +=
            (rest.empty() ? "" : "  ") + format_text(tr("%d ABORTED"), t[unit_outcome::aborted]);
    if (!rest.empty())
        lines.push_back(rest);
    return lines;
}

std::string station_today::in_line_text() const {
    // Both calls take lock_ themselves and the mutex is not recursive, so it must not be held
    // here.
    const std::vector<std::string> counts = count_lines();
    return std::string(tr("first-pass yield ")) + yield_line() +
           (counts.empty() ? "" : "   " + counts.front());
}

station_today::layout station_today::lay_out(const gfx::rect& top, const gfx::rect& line,
                                             int identity_room) const {
    const std::string yield = yield_line();
    if (yield.empty())
        return {};
    const std::vector<std::string> counts = count_lines();
    int second_column = 0;
    for (const std::string& l : counts)
        second_column = std::max(second_column, gfx::measure_text(l, fonts_, count_font).w);
    // With a top 1000 wide and an identity of 600, 390 is left; an identity of 0 gives up no gap
    // either.
    const int room = top.w - (identity_room > 0 ? identity_room + 10 : 0);
    for (std::size_t size = 0; size < yield_fonts_.size(); ++size) {
        const gfx::font_table& big = *yield_fonts_[size];
        // Measuring "100.0%" as well keeps the column from changing width as the yield gains or
        // loses digits.
        const int first_column =
            std::max({gfx::measure_text(caption(), fonts_, caption_font).w,
                      gfx::measure_text("100.0%", big, 0).w, gfx::measure_text(yield, big, 0).w});
        // The 40 is what draw() spends: 8 at the left, 24 between the columns, 8 at the right.
        const int whole = first_column + second_column + 40;
        // A yield that is not empty means a report came, and reported_ is not cleared again, so
        // counts has a first line.
        const int compact =
            std::max(first_column, gfx::measure_text(counts.front(), fonts_, count_font).w) + 16;
        // Both forms are tried at one size before the next, so a large compact block wins over a
        // smaller whole one.
        if (whole <= room)
            return {{top.right() - whole, top.y, whole, top.h}, form::whole, first_column, size};
        if (compact <= room)
            return {
                {top.right() - compact, top.y, compact, top.h}, form::compact, first_column, size};
    }
    // Takes a third of the line at most, leaving the rest to the unit; yield_size is not read in
    // this form.
    const int width =
        std::min(line.w / 3, gfx::measure_text(in_line_text(), fonts_, in_line_font).w + 16);
    return {{line.right() - width, line.y, width, line.h}, form::in_line, 0};
}

// The yield large, its caption above it and the counts beside it; where the top is narrow, the
// count of units tested below it.
void station_today::draw(gfx::canvas& g, const layout& at) const {
    const gfx::rect a = at.area;
    if (a.empty() || !g.may_change(a))
        return;
    g.fill_rect(a, shade);
    if (at.shape == form::in_line) {
        g.draw_text(in_line_text(), {a.x + 8, a.y, a.w - 16, a.h},
                    one_line(fonts_, in_line_font, white, gfx::align::end));
        return;
    }
    const int caption_h = line_height(fonts_, caption_font);
    const gfx::font_table& big = *yield_fonts_[at.yield_size];
    const int yield_h = gfx::measure_text("0%", big, 0).h;
    const int count_h = line_height(fonts_, count_font);
    // The compact form has no second column, so its text may use the width between the margins.
    const int first_w = at.shape == form::whole ? at.first_column : a.w - 16;
    g.draw_text(caption(), {a.x + 8, a.y, first_w, caption_h},
                one_line(fonts_, caption_font, grey));
    g.draw_text(yield_line(), {a.x + 8, a.y + caption_h, first_w, yield_h},
                one_line(big, 0, white));
    const std::vector<std::string> counts = count_lines();
    if (at.shape == form::compact) {
        const int top = a.y + caption_h + yield_h;
        g.draw_text(counts.front(), {a.x + 8, top, a.w - 16, a.bottom() - top},
                    one_line(fonts_, count_font, white));
        return;
    }
    const int x = a.x + 8 + at.first_column + 24;
    // Centres the lines: three of 16 in a height of 60 start 6 below the top.
    int y = a.y + (a.h - count_h * static_cast<int>(counts.size())) / 2;
    for (const std::string& l : counts) {
        g.draw_text(l, {x, y, a.right() - 8 - x, count_h}, one_line(fonts_, count_font, white));
        y += count_h;
    }
}
