#include "features/line/station_log_page.h"

#include "results/finding_text.h"

#include "platform/system.h"
#include "widgets/text.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr gfx::argb white = 0xFFFFFFFF, grey = 0xFFA0A0A0, shade = 0xFF181818;
constexpr gfx::argb green = 0xFF20E040, red = 0xFFFF3030, amber = 0xFFFFB020;
constexpr gfx::argb bar = 0xFF3A8FE0;

gfx::argb colour_of(unit_outcome o) {
    return o == unit_outcome::pass ? green : o == unit_outcome::aborted ? amber : red;
}

gfx::text_style cell(const gfx::font_table& fonts, int font, gfx::argb colour,
                     gfx::align h = gfx::align::start) {
    gfx::text_style s{&fonts, font, colour, h, gfx::align::center, false};
    s.ellipsis = true;
    return s;
}

std::string clock_text(std::int64_t ms) {
    const std::tm t = platform::local_time(static_cast<std::time_t>(ms / 1000));
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &t);
    return text;
}

} // namespace

void station_log_page::set_day(const station_day& day) {
    {
        std::lock_guard lk(lock_);
        day_ = day;
        known_ = true;
        drawn_ = false;
    }
    if (ui_.current_page() == page)
        ui_.invalidate(area_);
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
        pick("今日：測試 %d  通過 %d  不合格 %d  錯誤 %d  中止 %d  首次通過率 %s  最終良率 %s",
             "today: %d tested  %d PASS  %d FAIL  %d ERROR  %d ABORTED  first-pass yield %s  "
             "final yield %s"),
        c.total(), c[unit_outcome::pass], c[unit_outcome::fail], c[unit_outcome::error],
        c[unit_outcome::aborted], d.yields.first_pass_text().c_str(),
        d.yields.final_text().c_str());
    return line;
}

std::vector<std::string> station_log_page::unit_lines() const {
    std::vector<std::string> out;
    for (const unit_record& r : day().last)
        out.push_back(clock_text(r.started_ms) + "  " + r.unit_serial + "  " + r.name + "  " +
                      outcome_name(r.outcome) + "  " + findings_text(r.findings, chinese_, 1));
    return out;
}

// Units per hour from the shift's first hour to the last, each bar with its count.
void station_log_page::draw_hours(gfx::canvas& g, const gfx::rect& r,
                                  const station_day& day) const {
    int first = 24, last = -1, most = 1;
    for (int h = 0; h < 24; ++h)
        if (day.per_hour[static_cast<std::size_t>(h)] > 0) {
            first = std::min(first, h);
            last = std::max(last, h);
            most = std::max(most, day.per_hour[static_cast<std::size_t>(h)]);
        }
    if (last < 0) {
        g.draw_text(pick("每小時件數", "units per hour"), {r.x, r.y, r.w, 24},
                    cell(fonts_, 0, grey));
        return;
    }
    const int hours = last - first + 1;
    const int total = day.counts.total();
    g.draw_text(format_text(pick("每小時件數（平均 %.1f）", "units per hour (average %.1f)"),
                            static_cast<double>(total) / hours),
                {r.x, r.y, r.w, 24}, cell(fonts_, 0, grey));
    const int slot = std::max(8, r.w / std::max(hours, 8));
    const int plot_top = r.y + 54, plot_h = r.h - 84;
    for (int h = first; h <= last; ++h) {
        const int n = day.per_hour[static_cast<std::size_t>(h)];
        const int x = r.x + (h - first) * slot;
        const int height = plot_h * n / most;
        g.fill_rect({x + slot / 6, plot_top + plot_h - height, slot * 2 / 3, height}, bar);
        g.draw_text(std::to_string(n), {x, plot_top + plot_h - height - 22, slot, 20},
                    cell(fonts_, 9, white, gfx::align::center));
        g.draw_text(format_text("%02d", h), {x, plot_top + plot_h + 4, slot, 22},
                    cell(fonts_, 9, grey, gfx::align::center));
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
        drawn_ = true;
    }
    if (!drawn) {
        if (!cache_)
            cache_ = std::make_unique<gfx::surface>(area_.right(), area_.bottom());
        gfx::canvas c(*cache_);
        draw_page(c, day, known);
    }
    g.copy_from(*cache_, area_);
}

void station_log_page::draw_page(gfx::canvas& g, const station_day& d, bool known) const {
    const gfx::rect a = area_;
    g.fill_rect(a, shade);
    const int pad = 16;
    g.draw_text(pick("工作站紀錄  ", "station log  ") + station_, {a.x + pad, a.y + 8, a.w, 30},
                cell(fonts_, 3, white));
    if (!known) {
        g.draw_text(pick("尚無紀錄", "no records yet"), {a.x + pad, a.y + 44, a.w, 26},
                    cell(fonts_, 0, grey));
        return;
    }
    g.draw_text(figures_text(d), {a.x + pad, a.y + 44, a.w - 2 * pad, 28}, cell(fonts_, 0, white));

    // The hours beside the table on a wide screen, above it on a narrow one.
    const bool wide = a.w >= 1400;
    const gfx::rect hours = wide ? gfx::rect{a.right() - 420, a.y + 84, 400, 220}
                                 : gfx::rect{a.x + pad, a.y + 84, a.w - 2 * pad, 160};
    draw_hours(g, hours, d);
    const int table_top = wide ? a.y + 84 : hours.bottom() + 8;
    const int table_w = (wide ? hours.x - 20 : a.right() - pad) - (a.x + pad);
    const int row_h = 26;
    struct column {
        const char* zh;
        const char* en;
        int share; // of the table's width, in twentieths
    };
    const column columns[] = {{"時間", "time", 2},
                              {"序號", "serial", 4},
                              {"裝置", "device", 5},
                              {"結果", "outcome", 2},
                              {"首要原因", "first reason", 7}};
    int x = a.x + pad;
    for (const column& c : columns) {
        g.draw_text(pick(c.zh, c.en), {x, table_top, table_w * c.share / 20 - 8, row_h},
                    cell(fonts_, 0, grey));
        x += table_w * c.share / 20;
    }
    int y = table_top + row_h + 4;
    for (const unit_record& r : d.last) {
        if (y + row_h > a.bottom())
            break;
        const std::string texts[] = {
            clock_text(r.started_ms), r.unit_serial,
            !r.name.empty() ? r.name
            : r.vendor < 0  ? std::string("\u2013")
                            : format_text("%04x:%04x", r.vendor & 0xFFFF, r.product & 0xFFFF),
            outcome_name(r.outcome), findings_text(r.findings, chinese_, 1)};
        x = a.x + pad;
        for (std::size_t i = 0; i < std::size(columns); ++i) {
            const gfx::argb colour = i == 3 ? colour_of(r.outcome) : white;
            g.draw_text(texts[i], {x, y, table_w * columns[i].share / 20 - 8, row_h},
                        cell(fonts_, 0, colour));
            x += table_w * columns[i].share / 20;
        }
        y += row_h;
    }
}
