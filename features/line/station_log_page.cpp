/*
 * Draws a station's day as a page: tiles with the figures, bars of units per hour and a table of
 * the last units. set_day() stores the day under lock_ and asks for a repaint;
 * paint_above_widgets() copies it back out and draws it into cache_ with the lock released. Later
 * paints reuse the cache until a new day or a new area clears drawn_. The layout derives from the
 * measured line heights, so measure_lines() must follow each change of fonts_.
 */
#include "features/line/station_log_page.h"

#include "features/line/verdict_banner.h"

#include "results/finding_text.h"

#include "platform/system.h"
#include "widgets/text.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr gfx::argb white = 0xFFFFFFFF, grey = 0xFFA0A0A0, shade = 0xFF181818;
constexpr gfx::argb green = 0xFF20E040, red = 0xFFFF3030, amber = 0xFFFFB020;
constexpr gfx::argb bar = 0xFF3A8FE0, tile_shade = 0xFF242424;

std::string clock_text(std::int64_t ms) {
    const std::tm t = platform::local_time(static_cast<std::time_t>(ms / 1000));
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &t);
    return text;
}

// The page's text is 20 px high at 1080 lines, never under 16 px.
std::unique_ptr<gfx::font_table> log_fonts(int screen_h) {
    // Adding 540, half of 1080, rounds to the nearest pixel: 1440 lines give 29340 / 1080 = 27 px,
    // while 720 lines give 13, raised to 16.
    const int text = std::max(16, (20 * screen_h + 540) / 1080);
    const gfx::font_face faces[] = {
        {"Tahoma", text}, {"Tahoma", text * 7 / 5}, {"Arial Black", text * 2}};
    return std::make_unique<gfx::font_table>(faces);
}

// Indexes into the faces of log_fonts(), so both have to keep the same order.
constexpr int font_text = 0, font_title = 1, font_figure = 2;

int line_height(const gfx::font_table& fonts, int font) {
    // The sample has a capital, a descender and a CJK character, so the height covers lines that
    // mix the scripts.
    return gfx::measure_text("Hg\xE5\xB7\xA5", fonts, font).h;
}

} // namespace

station_log_page::station_log_page(ui_mgr& ui, gfx::rect area, int screen_h, std::string station)
    : ui_(ui), fonts_(log_fonts(screen_h)), area_(area), station_(std::move(station)) {
    measure_lines();
}

void station_log_page::measure_lines() {
    text_h_ = line_height(*fonts_, font_text);
    title_h_ = line_height(*fonts_, font_title);
    figure_h_ = line_height(*fonts_, font_figure);
}

gfx::rect station_log_page::area() const {
    std::lock_guard lk(lock_);
    return area_;
}

// cache_ was sized from the old area, so it is dropped and not just marked for redrawing; the next
// paint makes a new one.
void station_log_page::set_area(const gfx::rect& area, int screen_h) {
    fonts_ = log_fonts(screen_h);
    measure_lines();
    std::lock_guard lk(lock_);
    area_ = area;
    drawn_ = false;
    cache_.reset();
}

// area() takes lock_ itself, so the inner block releases it first. When another page is showing,
// no repaint is asked for; the cleared drawn_ makes the next paint of this page redraw.
void station_log_page::set_day(const station_day& day) {
    {
        std::lock_guard lk(lock_);
        day_ = day;
        known_ = true;
        drawn_ = false;
    }
    if (ui_.current_page() == page)
        ui_.invalidate(area());
}

station_day station_log_page::day() const {
    std::lock_guard lk(lock_);
    return day_;
}

std::string station_log_page::figures_line() const {
    return figures_text(day());
}

std::string station_log_page::figures_text(const station_day& d) const {
    const outcome_counts& c = d.counts;
    std::string line = format_text(
        tr("today: %d tested  %d PASS  %d FAIL  %d ERROR  %d ABORTED  first-pass yield %s  "
           "final yield %s"),
        c.total(), c[unit_outcome::pass], c[unit_outcome::fail], c[unit_outcome::error],
        c[unit_outcome::aborted], d.yields.first_pass_text().c_str(),
        d.yields.final_text().c_str());
    return line;
}

std::vector<std::string> station_log_page::unit_lines() const {
    std::vector<std::string> out;
    // The loop binds to a member of the copy that day() returns, which keeps that whole copy alive
    // until the loop ends.
    for (const unit_record& r : day().last)
        out.push_back(clock_text(r.started_ms) + "  " + r.unit_serial + "  " + r.name + "  " +
                      outcome_name(r.outcome) + "  " +
                      findings_text(r.findings, window_texts(), 1));
    return out;
}

std::vector<station_log_page::tile> station_log_page::tiles_of(const station_day& d) const {
    const outcome_counts& c = d.counts;
    return {
        {tr("first-pass yield"), d.yields.first_pass_text(), white},
        {tr("final yield"), d.yields.final_text(), white},
        {tr("tested"), std::to_string(c.total()), white},
        {tr("PASS"), std::to_string(c[unit_outcome::pass]), green},
        {tr("FAIL"), std::to_string(c[unit_outcome::fail]), red},
        {tr("ERROR"), std::to_string(c[unit_outcome::error]), red},
        {tr("ABORTED"), std::to_string(c[unit_outcome::aborted]), amber},
    };
}

// Today's figures as tiles, each as wide as its text, on as many rows as the page needs;
// returns the bottom of the last row.
int station_log_page::draw_tiles(gfx::canvas& g, int top, const station_day& day) const {
    const gfx::rect a = area_;
    const int pad = text_h_ / 2, gap = text_h_ / 2;
    const int height = pad + text_h_ + figure_h_ + pad;
    int x = a.x + text_h_, y = top;
    for (const tile& t : tiles_of(day)) {
        const int w = std::max(gfx::measure_text(t.caption, *fonts_, font_text).w,
                               gfx::measure_text(t.value, *fonts_, font_figure).w) +
                      2 * pad;
        // Wraps when the tile would cross the right margin. The second test keeps a tile that is
        // wider than a row at the start of its row, where moving down would only leave an empty
        // row above.
        if (x + w > a.right() - text_h_ && x > a.x + text_h_) {
            x = a.x + text_h_;
            y += height + gap;
        }
        g.fill_rect({x, y, w, height}, tile_shade);
        g.draw_text(t.caption, {x + pad, y + pad, w - 2 * pad, text_h_},
                    one_line(*fonts_, font_text, grey));
        // A count of none is no alarm.
        g.draw_text(t.value, {x + pad, y + pad + text_h_, w - 2 * pad, figure_h_},
                    one_line(*fonts_, font_figure, t.value == "0" ? grey : t.colour));
        x += w + gap;
    }
    return y + height;
}

// Units per hour from the shift's first hour to the last, each bar with its count; where the
// hours are too narrow for their labels, every second (or third...) hour is named.
void station_log_page::draw_hours(gfx::canvas& g, const gfx::rect& r,
                                  const station_day& day) const {
    int first = 24, last = -1, most = 1;
    for (int h = 0; h < 24; ++h)
        if (day.per_hour[static_cast<std::size_t>(h)] > 0) {
            first = std::min(first, h);
            last = std::max(last, h);
            most = std::max(most, day.per_hour[static_cast<std::size_t>(h)]);
        }
    const gfx::rect caption{r.x, r.y, r.w, text_h_};
    if (last < 0) {
        g.draw_text(tr("units per hour"), caption, one_line(*fonts_, font_text, grey));
        return;
    }
    // Empty hours in between count: 40 units with 8 and 11 as the first and last hours make 4
    // hours and an average of 10.0.
    const int hours = last - first + 1;
    const int total = day.counts.total();
    g.draw_text(
        format_text(tr("units per hour (average %.1f)"), static_cast<double>(total) / hours),
        caption, one_line(*fonts_, font_text, grey));
    // Divides by at least 8 hours, so a short shift does not get huge bars: on 400 px, 2 hours get
    // 50 px each and 20 hours get 20 px each.
    const int slot = std::max(4, r.w / std::max(hours, 8));
    const int label_w = std::max(gfx::measure_text("00", *fonts_, font_text).w,
                                 gfx::measure_text(std::to_string(most), *fonts_, font_text).w) +
                        4;
    // Rounds up: a label of 26 px on slots of 16 px gives 41 / 16 = 2, so every second hour is
    // labelled.
    const int every = (label_w + slot - 1) / slot;
    // Three text lines are set aside: the caption, the count above the tallest bar and the hours
    // below. With text_h_ 24 and r.h 192 the plot is 192 - 72 - 8 = 112 px high.
    const int plot_top = r.y + 2 * text_h_ + 4, plot_h = r.h - 3 * text_h_ - 8;
    for (int h = first; h <= last; ++h) {
        const int n = day.per_hour[static_cast<std::size_t>(h)];
        const int x = r.x + (h - first) * slot;
        // The busiest hour fills the plot. If it has 20 units and the plot is 112 px high, an hour
        // with 5 gets 28 px.
        const int height = plot_h * n / most;
        g.fill_rect({x + slot / 6, plot_top + plot_h - height, std::max(1, slot * 2 / 3), height},
                    bar);
        if ((h - first) % every != 0)
            continue;
        const gfx::rect label_slot{x + slot / 2 - label_w / 2, 0, label_w, text_h_};
        g.draw_text(std::to_string(n),
                    {label_slot.x, plot_top + plot_h - height - text_h_, label_w, text_h_},
                    one_line(*fonts_, font_text, white, gfx::align::center));
        g.draw_text(format_text("%02d", h), {label_slot.x, plot_top + plot_h + 4, label_w, text_h_},
                    one_line(*fonts_, font_text, grey, gfx::align::center));
    }
}

void station_log_page::paint_above_widgets(gfx::canvas& g) {
    if (ui_.current_page() != page)
        return;
    bool known = false, drawn = false;
    station_day day;
    {
        std::lock_guard lk(lock_);
        known = known_;
        drawn = drawn_ && cache_;
        if (!drawn)
            day = day_;
        // Set together with the copy and before drawing: if set_day() comes in meanwhile, it
        // clears the flag again and the next paint redraws. Setting it after drawing would lose
        // that newer day.
        drawn_ = true;
    }
    if (!drawn) {
        // Sized to the right and bottom edges, not the width and height, so drawing can use the
        // page's own coordinates unchanged.
        if (!cache_)
            cache_ = std::make_unique<gfx::surface>(area_.right(), area_.bottom());
        gfx::canvas c(*cache_);
        draw_page(c, day, known);
    }
    g.copy_from(*cache_, area_);
}

void station_log_page::draw_page(gfx::canvas& g, const station_day& d, bool known) {
    const gfx::rect a = area_;
    // The cache is kept from one day to the next, so this fill also wipes the earlier drawing.
    g.fill_rect(a, shade);
    const int pad = text_h_;
    g.draw_text(tr("station log  ") + station_, {a.x + pad, a.y + pad / 2, a.w - 2 * pad, title_h_},
                one_line(*fonts_, font_title, white));
    const int below_title = a.y + pad / 2 + title_h_ + pad / 2;
    if (!known) {
        g.draw_text(tr("no records yet"), {a.x + pad, below_title, a.w, text_h_},
                    one_line(*fonts_, font_text, grey));
        return;
    }
    const int top = draw_tiles(g, below_title, d) + pad;
    // The hours beside the table on a wide screen, above it on a narrow one.
    const bool wide = a.w >= 1400;
    const int hours_h = 8 * text_h_;
    const int hours_w = wide ? std::max(400, a.w / 3) : a.w - 2 * pad;
    // On an area from x 0 to 1920 with pad 24, the hours are 640 px wide from x 1256 and the table
    // ends at 1232.
    const gfx::rect hours = wide ? gfx::rect{a.right() - pad - hours_w, top, hours_w, hours_h}
                                 : gfx::rect{a.x + pad, top, hours_w, hours_h};
    draw_hours(g, hours, d);
    const int table_top = wide ? top : hours.bottom() + pad / 2;
    const int table_right = wide ? hours.x - pad : a.right() - pad;
    draw_table(g, {a.x + pad, table_top, table_right - (a.x + pad), a.bottom() - table_top}, d);
}

// The last units, newest first, as many as the page has room for.
void station_log_page::draw_table(gfx::canvas& g, const gfx::rect& r, const station_day& d) {
    row_h_ = text_h_ + text_h_ / 3;
    struct column {
        const char* heading;
        int share; // of the table's width, in twentieths
    };
    const column columns[] = {{N_("time"), 2},
                              {N_("serial"), 4},
                              {N_("device"), 5},
                              {N_("outcome"), 2},
                              {N_("first reason"), 7}};
    // The time column is as wide as a time: shares go to the others.
    const int time_w = gfx::measure_text("00:00:00", *fonts_, font_text).w + text_h_;
    // Without the time column the shares add up to 18. With r.w 1208 and time_w 104, the serial
    // gets 1104 * 4 / 18 = 245 px. Rounding down keeps the sum within r.w.
    const auto width_of = [&](std::size_t i) {
        return i == 0 ? time_w : (r.w - time_w) * columns[i].share / 18;
    };
    int x = r.x;
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        g.draw_text(tr(columns[i].heading), {x, r.y, width_of(i) - 8, row_h_},
                    one_line(*fonts_, font_text, grey));
        x += width_of(i);
    }
    table_top_ = r.y + row_h_ + 4;
    int y = table_top_;
    for (const unit_record& u : d.last) {
        // A row that would not fit whole ends the table, and the older units after it are left
        // out.
        if (y + row_h_ > r.bottom())
            break;
        // In the order of `columns`. A device without a name shows its vendor and product in hex,
        // four digits each, or a dash when the vendor is negative.
        const std::string texts[] = {
            clock_text(u.started_ms), u.unit_serial,
            !u.name.empty() ? u.name
            : u.vendor < 0  ? std::string("\u2013")
                            : format_text("%04x:%04x", u.vendor & 0xFFFF, u.product & 0xFFFF),
            outcome_name(u.outcome), findings_text(u.findings, window_texts(), 1)};
        x = r.x;
        for (std::size_t i = 0; i < std::size(columns); ++i) {
            // 3 is the outcome column, so this index has to move with the order of `columns`.
            const gfx::argb colour = i == 3 ? outcome_colour(u.outcome) : white;
            g.draw_text(texts[i], {x, y, width_of(i) - 8, row_h_},
                        one_line(*fonts_, font_text, colour));
            x += width_of(i);
        }
        y += row_h_;
    }
}
