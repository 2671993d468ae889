/*
 * Draws the timing view: a plot of report intervals, counts, speed or path, with the figures as
 * text beside it. `draw_timing_view` first computes the layout, from which the drawing routines
 * take their rectangles, then turns the view's span and distance back from the newest report into
 * a window of ring time, and hands both to the routine for the chosen plot. Those routines read
 * the ring directly, while the text and the median band come from figures computed beforehand.
 * `timing_page` caches these figures by the analysis version, and `timing_view` keeps the pan and
 * zoom state that keys and wheel change.
 */
#include "features/timing/timing_page.h"

#include "features/timing/figure_trust.h"

#include "widgets/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

constexpr gfx::argb panel = 0xF0181818, grid = 0x40808080, grid_strong = 0x70A0A0A0;
constexpr gfx::argb dot = 0xFF40C0FF, dot_y = 0xFFFFA040, band = 0x3020E040, median = 0xFF20E040;
constexpr gfx::argb bar = 0xFF40C0FF, text_colour = 0xFFE0E0E0, warning = 0xFFFF6000;
// The interval axis: 50 us to 1 s.
const double min_log = std::log10(50.0), max_log = 6.0;
// Zooming in stops at a window of 10 ms. The 10 s window is what Home returns to, and zooming out
// can always reach it, even when the ring holds less.
constexpr double min_span_us = 10e3, live_span_us = 10e6;
constexpr int font_text = 0, font_title = 1, font_figures = 2;
constexpr std::pair<double, const char*> interval_marks[] = {
    {50, "50 us"}, {125, "125 us"}, {1000, "1 ms"}, {8000, "8 ms"}, {1e5, "100 ms"}, {1e6, "1 s"}};

// Gives a canvas row, with longer intervals higher up. In a plot 101 rows high starting at row 0,
// 1 ms lies 0.302 of the way up the scale, 30 rows above the bottom one, so at row 70. Values
// outside the axis land on its edge, and the floor of 1 keeps a zero interval away from the
// logarithm.
int y_of(double interval_us, const gfx::rect& plot) {
    const double v = std::clamp(std::log10(std::max(interval_us, 1.0)), min_log, max_log);
    return plot.bottom() - 1 -
           static_cast<int>((v - min_log) / (max_log - min_log) * (plot.h - 1) + 0.5);
}

// The plot's rows by interval: the smallest interval of each row, so that a report finds its
// row by a binary search instead of a logarithm.
class row_finder {
  public:
    explicit row_finder(const gfx::rect& plot) : plot_(plot) {
        // Going from the bottom row upwards makes `lower_` ascending, which the binary search
        // needs. The entry at index k belongs to the row k above the bottom, and the table has to
        // be complete before `search` is called for the direct lookup.
        for (int r = plot.h - 1; r >= 0; --r) {
            // Row r holds the values whose rounded position is r: its lower edge is half a row
            // below its centre.
            const double v = min_log + (plot.h - 1 - r - 0.5) / (plot.h - 1) * (max_log - min_log);
            lower_.push_back(std::pow(10.0, v));
        }
        // Intervals below a few milliseconds are nearly all of them: looked up directly.
        for (std::uint32_t i = 0; i < common_.size(); ++i)
            common_[i] = static_cast<std::int16_t>(search(i));
    }
    // The row (from the plot's top) of an interval.
    int row(std::uint32_t interval_us) const {
        return interval_us < common_.size() ? common_[interval_us] : search(interval_us);
    }

  private:
    int search(std::uint32_t interval_us) const {
        // The first edge above the interval belongs to the next row up, so the one before it is
        // the interval's own. An interval below the lowest edge would give -1 and is held at the
        // bottom row; one beyond the top edge stays in the top row.
        const auto above =
            std::upper_bound(lower_.begin(), lower_.end(), static_cast<double>(interval_us));
        const int k = std::max(0, static_cast<int>(above - lower_.begin()) - 1);
        return plot_.h - 1 - k;
    }

    gfx::rect plot_;
    std::vector<double> lower_; // ascending, one a row from the bottom
    // Holds the rows for 0 to 8191 us, so a row number has to fit in 16 bits.
    std::array<std::int16_t, 8192> common_{};
};

gfx::text_style text(const gfx::font_table& fonts, int font, gfx::argb colour,
                     gfx::align h = gfx::align::start) {
    return {&fonts, font, colour, h, gfx::align::center, false};
}

// 1, 2 or 5 times a power of ten: about `wanted` steps over `span`.
double nice_step(double span, int wanted) {
    const double raw = span / std::max(1, wanted);
    // A span of 10 with 8 steps wanted gives 1.25 raw and a power of 1; 1 is too small, so the
    // step is 2. The tiny floor keeps a zero span out of the logarithm.
    const double power = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-9))));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

// The decimals follow the step and not the value, so all labels of one axis have the same form and
// neighbouring ticks stay distinct.
std::string seconds_text(double s, double step) {
    return step >= 1      ? format_text("%.0f s", s)
           : step >= 0.1  ? format_text("%.1f s", s)
           : step >= 0.01 ? format_text("%.2f s", s)
                          : format_text("%.3f s", s);
}

// The window of time a view shows, and where it lies in the ring.
struct time_window {
    std::uint64_t first = 0, newest = 0; // the ring's first and newest report
    double start = 0, end = 0;           // in the ring's time stamps
    // `ring_bounds` gives 0 for an empty ring, and a report stamped 0 is never stored, so 0 cannot
    // be a real newest stamp.
    bool empty() const { return newest == 0; }
};

time_window window_of(const timing_analysis& a, const timing_view& view) {
    time_window w;
    std::tie(w.first, w.newest) = a.ring_bounds();
    // The end is counted back from the newest report, so with `back_us` at 0 the window follows
    // new reports by itself. The start may lie before the ring's first report; that part of the
    // plot stays blank.
    w.end = static_cast<double>(w.newest) - view.back_us;
    w.start = w.end - view.span_us;
    return w;
}

int x_of(double t, const time_window& w, const gfx::rect& plot) {
    // The window's start falls on the plot's first column and its end on the last. Times outside
    // are not clamped here, so callers leave those reports out first.
    return plot.x + static_cast<int>((t - w.start) / (w.end - w.start) * (plot.w - 1));
}

void draw_time_axis(gfx::canvas& g, const timing_layout& l, const time_window& w,
                    const gfx::font_table& fonts, const texts& words) {
    const gfx::rect& plot = l.plot;
    const double step_s = nice_step((w.end - w.start) / 1e6, 8);
    const double from_s = (w.start - static_cast<double>(w.first)) / 1e6;
    const double to_s = (w.end - static_cast<double>(w.first)) / 1e6;
    // Ticks are whole multiples of the step counted from the ring's first report. With 6 s in the
    // ring and a 10 s window at the newest report, they run from -4 s to 6 s in steps of 2. The
    // small allowance keeps the last tick when repeated addition overshoots slightly.
    for (double s = std::ceil(from_s / step_s) * step_s; s <= to_s + 1e-9; s += step_s) {
        const int x = x_of(static_cast<double>(w.first) + s * 1e6, w, plot);
        g.line({x, plot.y}, {x, plot.bottom()}, grid, 1, gfx::dash::solid, false);
        const std::string label = seconds_text(s, step_s);
        const int label_w = gfx::measure_text(label, fonts, font_text).w + 8;
        g.draw_text(label, {x - label_w / 2, plot.bottom() + 4, label_w, l.line_h},
                    text(fonts, font_text, text_colour, gfx::align::center));
    }
    g.draw_text(words("time since the first report in the ring"),
                {plot.x, plot.bottom() + 4 + l.line_h, plot.w, l.line_h},
                text(fonts, font_text, text_colour, gfx::align::center));
}

void draw_interval_axis(gfx::canvas& g, const timing_layout& l, const gfx::font_table& fonts) {
    const gfx::rect& plot = l.plot;
    // The faint decade lines come first, so that the stronger labelled marks at 1 ms, 100 ms and 1
    // s cover them where they coincide.
    for (double decade = 100; decade <= 1e6; decade *= 10) {
        const int y = y_of(decade, plot);
        g.line({plot.x, y}, {plot.right(), y}, grid, 1, gfx::dash::solid, false);
    }
    for (const auto& [us, label] : interval_marks) {
        const int y = y_of(us, plot);
        g.line({plot.x - 4, y}, {plot.right(), y}, grid_strong, 1, gfx::dash::solid, false);
        g.draw_text(label, {plot.x - 8 - l.label_w, y - l.line_h / 2, l.label_w, l.line_h},
                    text(fonts, font_text, text_colour, gfx::align::end));
    }
}

// A value on an axis of ticks `step` apart, with as many decimals as the step needs (a still
// mouse's axis runs from 0 to 1), thousands as "k", and no "-0" from rounding.
std::string axis_label(double v, double step) {
    // A step of 0.2 has a logarithm of about -0.7, floored to -1, hence one decimal; a step of 50
    // needs none. The small addition guards powers of ten whose logarithm comes out just under a
    // whole number.
    const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 3);
    // Repeated addition can leave a tick a hair beside zero, which would print as "-0"; anything
    // nearer than half a step is the zero tick.
    const double shown = std::fabs(v) < step / 2 ? 0.0 : v;
    return std::fabs(v) >= 10000 ? format_text("%.0fk", shown / 1000)
                                 : format_text("%.*f", decimals, shown);
}

void draw_linear_axis(gfx::canvas& g, const timing_layout& l, double low, double high,
                      const char* unit, const gfx::font_table& fonts) {
    const gfx::rect& plot = l.plot;
    // `high` must be above `low`, as the row of a tick divides by their difference; the callers'
    // range is never narrower than 1.
    const double step = nice_step(high - low, 6);
    for (double v = std::ceil(low / step) * step; v <= high + 1e-9; v += step) {
        const int y =
            plot.bottom() - 1 - static_cast<int>((v - low) / (high - low) * (plot.h - 1) + 0.5);
        g.line({plot.x - 4, y}, {plot.right(), y}, v == 0 ? grid_strong : grid, 1, gfx::dash::solid,
               false);
        g.draw_text(axis_label(v, step) + unit,
                    {plot.x - 8 - l.label_w, y - l.line_h / 2, l.label_w, l.line_h},
                    text(fonts, font_text, text_colour, gfx::align::end));
    }
}

// Dots gathered as coverage and composited once; only the rows that hold dots are composited,
// since steady reporting marks a narrow band of a tall plot.
struct coverage_block {
    gfx::rect plot;
    // Rows are padded to a multiple of four bytes, so a plot 701 wide has a stride of 704.
    int stride;
    std::vector<std::uint8_t>& cells;
    // The range starts inverted, top below bottom, so `draw` can tell that nothing was marked.
    int top, bottom = -1;
    coverage_block(const gfx::rect& p, std::vector<std::uint8_t>& c)
        : plot(p), stride((p.w + 3) / 4 * 4), cells(c), top(p.h) {
        // The buffer belongs to the caller and is cleared here, so two blocks in use at the same
        // time need separate buffers.
        cells.assign(static_cast<std::size_t>(stride) * p.h, 0);
    }
    // A dot two pixels square, so that a lone late report is seen.
    void mark(int x, int y) {
        // Here x is a canvas column and y a row counted from the plot's top. Both stop one short
        // of the last cell, since the dot also covers the next column and row. The plot must be at
        // least two pixels each way.
        x = std::clamp(x - plot.x, 0, plot.w - 2);
        y = std::clamp(y, 0, plot.h - 2);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
        std::uint8_t* p = cells.data() + static_cast<std::size_t>(y) * stride + x;
        // Dots set full coverage instead of adding to it, so many reports on one spot look the
        // same as one.
        p[0] = p[1] = p[stride] = p[stride + 1] = 0xFF;
    }
    void draw(gfx::canvas& g, gfx::argb colour) {
        if (bottom < top)
            return;
        g.draw_coverage(plot.x, plot.y + top, plot.w, bottom - top + 1, stride,
                        cells.data() + static_cast<std::size_t>(top) * stride, colour);
    }
};

// One pass over the ring: a dot per report in the window, and the histogram's counts of every
// report in the ring.
void draw_intervals(gfx::canvas& g, const timing_layout& l, const time_window& w,
                    const timing_analysis& a, const interval_figures& f,
                    const gfx::font_table& fonts, const texts& words) {
    const gfx::rect &plot = l.plot, &bars = l.bars;
    const row_finder rows(plot);
    // The buffer outlives the call, so redrawing a plot of the same size does not allocate it
    // again.
    thread_local std::vector<std::uint8_t> cells;
    coverage_block dots(plot, cells);
    std::vector<int> counts(static_cast<std::size_t>(plot.h), 0);
    a.for_each_interval([&](std::uint64_t t, std::uint32_t interval) {
        // The limit matches the one in `mark`, so a report's bar begins on the same row as its
        // dot.
        const int y = std::min(rows.row(interval), plot.h - 2);
        ++counts[static_cast<std::size_t>(y)];
        const auto at = static_cast<double>(t);
        if (at >= w.start && at <= w.end)
            dots.mark(x_of(at, w, plot), y);
    });
    // The band where 98 % of steady reporting lies, and its median.
    if (f.median_us > 0) {
        // The 99th percentile is the longer interval and so the higher row, which makes it the top
        // of the band. Band and median line are drawn before the dots, which therefore stay
        // visible over them.
        const int top = y_of(f.p99_us, plot), bottom = y_of(f.p1_us, plot);
        g.fill_rect({plot.x, top, plot.w, std::max(1, bottom - top + 1)}, band);
        const int y = y_of(f.median_us, plot);
        g.line({plot.x, y}, {plot.right(), y}, median, 1, gfx::dash::dash_dot, false);
    }
    dots.draw(g, dot);
    // At least 1, so that the widths below never divide by zero.
    const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
    for (int r = 0; r < plot.h; ++r) {
        const int n = counts[static_cast<std::size_t>(r)];
        if (n == 0)
            continue;
        // A square-root scale: rare intervals (the faults) stay visible beside the common one.
        const int width =
            std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n) / most) * bars.w));
        // With 10000 reports in the fullest row and bars 160 wide, a row of 2500 gets 80 pixels,
        // and a row of a single report gets 1, where a linear scale would give it a fraction of a
        // pixel.
        g.fill_rect({bars.x, plot.y + r, width, 1}, bar);
    }
    g.line({bars.x, plot.bottom()}, {bars.right(), plot.bottom()}, grid_strong, 1, gfx::dash::solid,
           false);
    g.draw_text("0", {bars.x - l.line_h, plot.bottom() + 4, 2 * l.line_h, l.line_h},
                text(fonts, font_text, text_colour, gfx::align::center));
    const std::string most_text = std::to_string(most);
    const int most_w = gfx::measure_text(most_text, fonts, font_text).w + 8;
    g.draw_text(most_text, {bars.right() - most_w, plot.bottom() + 4, most_w + 8, l.line_h},
                text(fonts, font_text, text_colour, gfx::align::end));
    g.draw_text(words("reports (\u221a)"), {bars.x, plot.bottom() + 4 + l.line_h, bars.w, l.line_h},
                text(fonts, font_text, text_colour, gfx::align::center));
}

// The counts of each report on x and y, or its speed, against time.
void draw_motion(gfx::canvas& g, const timing_layout& l, const time_window& w,
                 const timing_analysis& a, bool velocity, const gfx::font_table& fonts) {
    const gfx::rect& plot = l.plot;
    // The ring is read twice: first for the largest value in the window, which sets the scale,
    // then for the dots. Starting from 1 gives a mouse that did not move a usable range.
    double high = 1;
    a.for_each_report(
        [&](std::uint64_t t, std::uint32_t interval, std::int32_t dx, std::int32_t dy) {
            const auto at = static_cast<double>(t);
            if (at < w.start || at > w.end)
                return;
            // A movement of 10 counts in 1000 us is 10000 counts per second. Reports with equal
            // stamps have an interval of 0, taken as 1 us to avoid dividing by zero.
            high = velocity ? std::max(high, std::hypot(dx, dy) * 1e6 / std::max(1u, interval))
                            : std::max({high, std::fabs(static_cast<double>(dx)),
                                        std::fabs(static_cast<double>(dy))});
        });
    // Counts have a sign, so their axis is symmetrical with zero in the middle; speed has none and
    // starts at the bottom.
    const double low = velocity ? 0 : -high;
    draw_linear_axis(g, l, low, high, velocity ? "/s" : "", fonts);
    const auto y_of_value = [&](double v) {
        // Unlike `y_of`, this gives a row from the plot's top, which is what `mark` expects.
        return plot.h - 1 - static_cast<int>((v - low) / (high - low) * (plot.h - 1) + 0.5);
    };
    thread_local std::vector<std::uint8_t> first_cells, second_cells;
    coverage_block xs(plot, first_cells), ys(plot, second_cells);
    a.for_each_report(
        [&](std::uint64_t t, std::uint32_t interval, std::int32_t dx, std::int32_t dy) {
            const auto at = static_cast<double>(t);
            if (at < w.start || at > w.end)
                return;
            const int x = x_of(at, w, plot);
            if (velocity) {
                xs.mark(x, y_of_value(std::hypot(dx, dy) * 1e6 / std::max(1u, interval)));
                return;
            }
            xs.mark(x, y_of_value(dx));
            ys.mark(x, y_of_value(dy));
        });
    // The y dots are composited after the x dots and cover them where both fall on one spot. Speed
    // uses the first block alone.
    xs.draw(g, dot);
    if (!velocity)
        ys.draw(g, dot_y);
}

// The path the reports in the window add up to, x against y at one scale on both axes (y down,
// as the pointer moves), from where the window begins; its start marked green, its end red.
void draw_path(gfx::canvas& g, const timing_layout& l, const time_window& w,
               const timing_analysis& a, const gfx::font_table& fonts) {
    const gfx::rect& plot = l.plot;
    // The position after each report in the window, from where the window begins.
    const auto walk = [&](auto&& at_position) {
        // The sum starts at zero on each walk, so the pass that finds the bounds and the pass that
        // places the dots see the same positions.
        double x = 0, y = 0;
        a.for_each_report([&](std::uint64_t t, std::uint32_t, std::int32_t dx, std::int32_t dy) {
            const auto at = static_cast<double>(t);
            if (at < w.start || at > w.end)
                return;
            x += dx;
            y += dy;
            at_position(x, y);
        });
    };
    // Starting the bounds at 0 keeps the point where the window begins inside the picture, even if
    // the path moves straight away from it.
    double low_x = 0, high_x = 0, low_y = 0, high_y = 0;
    walk([&](double x, double y) {
        low_x = std::min(low_x, x), high_x = std::max(high_x, x);
        low_y = std::min(low_y, y), high_y = std::max(high_y, y);
    });
    // The floor of one count keeps the scale finite when nothing moved.
    const double span = std::max({high_x - low_x, high_y - low_y, 1.0});
    // The longer side of the path is fitted to the shorter side of the plot, so it fits whichever
    // way it runs. A path of 400 by 100 counts in a plot of 803 by 403 gets 400 / 400, one pixel
    // per count.
    const double scale = std::min(plot.w - 3, plot.h - 3) / span;
    // Centred in the plot, each axis at the same scale.
    const double origin_x =
        plot.x + 1 + (plot.w - 3 - (high_x - low_x) * scale) / 2 - low_x * scale;
    // `origin_x` includes the plot's position but `origin_y` is counted from its top, as `mark`
    // wants them. This is why `plot.y` is added to rows below and nothing to columns.
    const double origin_y = 1 + (plot.h - 3 - (high_y - low_y) * scale) / 2 - low_y * scale;
    // Both axes in counts from the window's first report, y growing downwards.
    const double step = nice_step(std::max(plot.w, plot.h) / scale, 8);
    // The bounds are the plot's top and bottom rows turned back into counts, so the grid fills the
    // whole plot and not just the part the path covers.
    for (double v = std::ceil(-origin_y / scale / step) * step;
         v <= (plot.h - 1 - origin_y) / scale + 1e-9; v += step) {
        const int row = plot.y + static_cast<int>(origin_y + v * scale + 0.5);
        g.line({plot.x - 4, row}, {plot.right(), row}, v == 0 ? grid_strong : grid, 1,
               gfx::dash::solid, false);
        g.draw_text(axis_label(v, step),
                    {plot.x - 8 - l.label_w, row - l.line_h / 2, l.label_w, l.line_h},
                    text(fonts, font_text, text_colour, gfx::align::end));
    }
    for (double v = std::ceil((plot.x - origin_x) / scale / step) * step;
         v <= (plot.right() - 1 - origin_x) / scale + 1e-9; v += step) {
        const int column = static_cast<int>(origin_x + v * scale + 0.5);
        g.line({column, plot.y}, {column, plot.bottom()}, v == 0 ? grid_strong : grid, 1,
               gfx::dash::solid, false);
        const std::string label = axis_label(v, step);
        const int label_w = gfx::measure_text(label, fonts, font_text).w + 8;
        g.draw_text(label, {column - label_w / 2, plot.bottom() + 4, label_w, l.line_h},
                    text(fonts, font_text, text_colour, gfx::align::center));
    }
    thread_local std::vector<std::uint8_t> cells;
    coverage_block dots(plot, cells);
    bool first = true;
    gfx::point start{}, end{};
    walk([&](double x, double y) {
        const gfx::point p{static_cast<int>(origin_x + x * scale),
                           static_cast<int>(origin_y + y * scale)};
        dots.mark(p.x, p.y);
        if (first)
            start = p;
        first = false;
        end = p;
    });
    dots.draw(g, dot);
    // No report fell into the window, so there is no start or end to mark.
    if (first)
        return;
    g.fill_rect({start.x - 3, plot.y + start.y - 3, 7, 7}, median);
    // Drawn last, so a path that returns to its start shows the end marker.
    g.fill_rect({end.x - 3, plot.y + end.y - 3, 7, 7}, warning);
}

const char* view_title(timing_view::kind k, const texts& words) {
    switch (k) {
    case timing_view::kind::path:
        return words("Path (x against y, counts; green: start, red: end)");
    case timing_view::kind::counts:
        return words("Counts per report (x blue, y orange)");
    case timing_view::kind::velocity:
        return words("Velocity (counts per second)");
    case timing_view::kind::interval:
        break;
    }
    return words("Report intervals (log scale; green: median and 1 %-99 %)");
}

} // namespace

// The return value says whether the key was used. The ring's span is passed in because pan and
// zoom are limited by how much the ring holds.
bool timing_view::on_key(std::uint16_t vkey, double ring_span_us) {
    constexpr std::uint16_t vk_left = 0x25, vk_up = 0x26, vk_right = 0x27, vk_down = 0x28,
                            vk_home = 0x24, vk_v = 'V';
    switch (vkey) {
    case vk_left:
        // One pixel of a width of four is a quarter of the window: 2.5 s of a 10 s view, towards
        // earlier reports.
        pan_pixels(-1, 4, ring_span_us);
        return true;
    case vk_right:
        pan_pixels(1, 4, ring_span_us);
        return true;
    case vk_up:
        zoom(1, ring_span_us);
        return true;
    case vk_down:
        zoom(-1, ring_span_us);
        return true;
    case vk_home:
        span_us = live_span_us;
        back_us = 0;
        return true;
    case vk_v:
        shown = shown == kind::interval   ? kind::counts
                : shown == kind::counts   ? kind::velocity
                : shown == kind::velocity ? kind::path
                                          : kind::interval;
        return true;
    default:
        return false;
    }
}

void timing_view::zoom(int notches, double ring_span_us) {
    const double widest = std::max(live_span_us, ring_span_us);
    // Zooming keeps the middle of the window in place. From 10 s at the newest report the middle
    // is 5 s back; one notch in gives a span of 5 s beginning 2.5 s back, so the view no longer
    // touches the newest report.
    const double centre = back_us + span_us / 2;
    span_us = std::clamp(span_us * std::pow(0.5, notches), min_span_us, widest);
    // A window wider than the ring leaves no room to move, and the upper limit of 0 then pins it
    // to the newest report.
    back_us = std::clamp(centre - span_us / 2, 0.0, std::max(0.0, ring_span_us - span_us));
}

// The shift is the share of the width that was dragged: 100 of 1000 pixels moves a 10 s window by
// 1 s. It stops at the newest report on one side and at the ring's start on the other.
void timing_view::pan_pixels(int pixels, int width, double ring_span_us) {
    // Dragging to the right brings later reports into view, as the keys do.
    back_us = std::clamp(back_us - span_us * pixels / std::max(1, width), 0.0,
                         std::max(0.0, ring_span_us - span_us));
}

std::unique_ptr<gfx::font_table> timing_fonts(int screen_h) {
    // 16 pixels at a height of 1080, scaled and rounded: 1440 gives 21, while 720 would give 11
    // and is raised to 12.
    const int text_size = std::max(12, (16 * screen_h + 540) / 1080);
    // The order must match `font_text`, `font_title` and `font_figures`, which are used as indices
    // into this table.
    const gfx::font_face faces[] = {
        {"Tahoma", text_size}, {"Tahoma", text_size * 5 / 4}, {"monospace", text_size}};
    return std::make_unique<gfx::font_table>(faces);
}

std::string timing_figures_text(const timing_analysis& a, const interval_figures& f,
                                const texts& words) {
    // The rate lines and the percentile line are allowed separately. When the rate is withheld its
    // place is taken by the reason, so the reader does not see a bare gap.
    const figure_trust trust = trust_of(f, a.stamps());
    std::string s =
        format_text(words("Reports: %llu\n"), static_cast<unsigned long long>(f.reports));
    if (trust.rate_given)
        s +=
            format_text(words("Mean rate: %.1f \u00b1 %.2f Hz\nMedian: %.0f us\nJitter: %.1f us\n"),
                        f.mean_rate_hz, trust.rate_uncertainty_hz, f.median_us, f.stddev_us);
    else
        s += format_text(words("Mean rate: not given, %s\n"), withheld_text(trust, words).c_str());
    if (trust.percentiles_given)
        s += format_text(words("1%% / 99%%: %.0f / %.0f us\n"), f.p1_us, f.p99_us);
    s += format_text(words("Longest gap: %.0f us\nLost: %llu\nLargest move: %d\n"),
                     f.longest_gap_us, static_cast<unsigned long long>(f.lost), f.largest_move);
    if (f.unstamped > 0)
        s += format_text(words("Unstamped: %llu\n"), static_cast<unsigned long long>(f.unstamped));
    s += words("Chatter:");
    for (int b = 0; b < button_count; ++b)
        s += format_text(" %s %d",
                         words.is_english() ? button_at(b).plan_word : words(button_at(b).name_en),
                         a.button_chatter(b));
    // The key figure is the number of different keys that chattered, not the number of chatters.
    s += format_text(words("\nWheel bounce: %d\nKey chatter: %zu"), a.wheel_bounces(),
                     a.key_chatter().size());
    const sensor_faults& sensor = a.motion().faults();
    s += format_text(words("\nPauses: %zu, %.2f s in all\nSensor: jumps %d, reversals %d, "
                           "empty %d\nStrokes: %zu"),
                     f.pauses, f.pause_total_us / 1e6, sensor.jumps, sensor.reversals,
                     sensor.empty_reports, a.motion().strokes().size());
    const data_path_figures& clamp = a.motion().data_path();
    s += clamp.limit > 0 ? format_text(words("\nData path: pinned at \u00b1%d, %d reports"),
                                       clamp.limit, clamp.pinned_reports)
                         : std::string(words("\nData path: no limit reached"));
    const path_figures& path = a.motion().path();
    s += format_text(words("\nPath: %.0f counts, ends %.0f from start (%.2f %%)"), path.length,
                     path.displacement(), path.return_error_percent());
    const auto& strokes = a.motion().strokes();
    // A CPI of 0 means unknown, so the jitter is asked for in counts and no micrometres are shown.
    if (const jitter_figures jitter = jitter_of(strokes, 0); jitter.measured)
        s += format_text(words("\nPath jitter: %.2f counts"), jitter.counts);
    // The angle is given only when some stroke near the axis kept its slope; otherwise there is
    // nothing to bound the snapping with, and the plain count of straight strokes is shown.
    if (const snapping_figures snap = snapping_of(strokes); snap.straightened > 0)
        s += snap.snaps_below_degrees > 0
                 ? format_text(words("\nAngle snapping below %.1f\u00b0 (%d of %d strokes)"),
                               snap.snaps_below_degrees, snap.straightened, snap.near_axis)
                 : format_text(words("\nStrokes exactly along an axis: %d of %d"),
                               snap.straightened, snap.near_axis);
    // From stamps taken on reading, reports read close together would look faster.
    if (const tracking_figures& track = a.motion().tracking();
        a.stamps().at_arrival && track.fastest_counts_per_s > 0)
        s += track.losses > 0
                 ? format_text(words("\nTracked to %.0f counts/s, lost %d times"),
                               track.fastest_counts_per_s, track.losses)
                 : format_text(words("\nTracked to %.0f counts/s"), track.fastest_counts_per_s);
    if (const auto held = a.keys().keys(); !held.empty())
        s += format_text(words("\nKeys: %zu, at most %d held, %d lost"), held.size(),
                         a.keys().most_held(), a.keys().lost_presses());
    return s;
}

std::string timing_heading(const timing_view& view, const texts& words, const std::string& title) {
    const std::string heading = view_title(view.shown, words);
    return title.empty() ? heading : title + "  \u2013  " + heading;
}

const char* timing_hint(const texts& words) {
    return words("\u2190/\u2192 pan   \u2191/\u2193 or wheel zoom   Home live   V view");
}

namespace {

int widest_line(std::string_view text, const gfx::font_table& fonts, int font) {
    int widest = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        widest = std::max(widest, gfx::measure_text(text.substr(from, end - from), fonts, font).w);
        from = end + 1;
    }
    return widest;
}

// `text` with each line wider than `width` broken at its blanks, the rest of it indented; a
// word wider than the width stands on a line of its own.
std::vector<std::string> wrapped_lines(std::string_view text, const gfx::font_table& fonts,
                                       int font, int width) {
    std::vector<std::string> out;
    // The comparison includes the text's end, so an empty text gives one empty line and a final
    // newline gives an empty last line.
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string_view line = text.substr(from, end - from);
        from = end + 1;
        if (gfx::measure_text(line, fonts, font).w <= width) {
            out.emplace_back(line);
            continue;
        }
        std::string now;
        for (std::size_t at = 0; at < line.size();) {
            // The search starts one character on because a piece carries its leading blank: "Mean
            // rate: 1000" is taken as "Mean", " rate:" and " 1000". Joining the pieces restores
            // the line's own spacing.
            const std::size_t blank = std::min(line.find(' ', at + 1), line.size());
            const std::string_view word = line.substr(at, blank - at);
            at = blank;
            const std::size_t starts = word.find_first_not_of(' ');
            if (starts == std::string_view::npos && !now.empty())
                continue; // blanks alone, as at the end: nothing to place
            const std::string longer = now + std::string(word);
            // An empty line accepts a word of any width, otherwise an overlong one could never be
            // placed. A break needs a line already begun, and pieces of blanks alone were skipped
            // for those, so `starts` is a real position below.
            if (!now.empty() && gfx::measure_text(longer, fonts, font).w > width) {
                out.push_back(now);
                now = "  " + std::string(word.substr(starts));
            } else {
                now = longer;
            }
        }
        out.push_back(now);
        if (end == text.size())
            break;
    }
    return out;
}

std::string joined(std::span<const std::string> lines) {
    std::string out;
    for (const std::string& l : lines)
        out += (out.empty() ? "" : "\n") + l;
    return out;
}

// The figures in `columns` columns of `width` each: their text, and the height the tallest takes.
struct figure_fit {
    std::vector<std::string> columns;
    int widest = 0, height = 0;
};
figure_fit fit_figures(const std::string& text, const gfx::font_table& fonts, int columns,
                       int width) {
    const std::vector<std::string> lines = wrapped_lines(text, fonts, font_figures, width);
    // Rounded up, so 25 lines in two columns become 13 and 12. A very short text can fill fewer
    // columns than asked for, so the caller has to go by the number returned.
    const std::size_t per_column =
        std::max<std::size_t>(1, (lines.size() + static_cast<std::size_t>(columns) - 1) /
                                     static_cast<std::size_t>(columns));
    figure_fit fit;
    for (std::size_t from = 0; from < lines.size(); from += per_column) {
        const std::span<const std::string> part(lines.data() + from,
                                                std::min(per_column, lines.size() - from));
        fit.columns.push_back(joined(part));
        const gfx::extent e = gfx::measure_text(fit.columns.back(), fonts, font_figures);
        // Measured after wrapping, since a word wider than the column can exceed the requested
        // width.
        fit.widest = std::max(fit.widest, widest_line(fit.columns.back(), fonts, font_figures));
        fit.height = std::max(fit.height, e.h);
    }
    return fit;
}

} // namespace

timing_layout lay_out_timing_view(const gfx::rect& area, const gfx::font_table& fonts,
                                  const texts& words, const timing_figures& figures,
                                  const timing_view& view, const std::string& title) {
    // The parts are sized in order of need: title, hint and axis labels first, then the figures,
    // then the histogram, and the plot gets the width that remains.
    timing_layout l;
    // As high as the tallest of the page's lines: arrows and CJK come from fonts of their own.
    l.line_h = std::max(gfx::measure_text("Hg0\u5de5\u2190\u2191", fonts, font_text).h,
                        gfx::measure_text(timing_hint(words), fonts, font_text).h);
    const int pad = l.line_h / 2;
    const int title_h = gfx::measure_text(timing_heading(view, words, title), fonts, font_title).h;
    l.title = {area.x + pad, area.y + pad / 2, area.w - 2 * pad, title_h};
    // A plot written to a file (it has a title) cannot be steered: the keys are for the page.
    if (title.empty())
        l.hint = {area.x + pad, l.title.bottom(), area.w - 2 * pad, l.line_h};
    // The widest label of either axis: the interval marks, or a count per second.
    for (const auto& [us, label] : interval_marks)
        l.label_w = std::max(l.label_w, gfx::measure_text(label, fonts, font_text).w);
    l.label_w = std::max(l.label_w, gfx::measure_text("-8888/s", fonts, font_text).w) + 4;
    const int top = (l.hint.empty() ? l.title : l.hint).bottom() + l.line_h;
    // The figures as wide as their longest line, up to a third of the area; in two columns of a
    // fifth each when one is not high enough for them.
    const int room_h = area.bottom() - pad - top;
    figure_fit fit = fit_figures(figures.text, fonts, 1, area.w / 3 - pad);
    if (fit.height > room_h)
        fit = fit_figures(figures.text, fonts, 2, area.w / 5 - pad);
    const int columns = static_cast<int>(fit.columns.size());
    const int column_w = fit.widest + pad;
    const int figures_w = columns * column_w;
    // Other views have no histogram, and its width of 0 also removes the gap beside it, so their
    // plot is wider.
    const int histogram_w =
        view.shown == timing_view::kind::interval ? std::min(10 * l.line_h, area.w / 6) : 0;
    const int plot_x = area.x + pad + l.label_w + 8;
    const int plot_right =
        area.right() - pad - figures_w - pad - (histogram_w ? histogram_w + 2 * pad : 0);
    // Below the plot stay 4 pixels and two text lines, one for the tick labels and one for the
    // caption, where the drawing routines put them.
    l.plot = {plot_x, top, plot_right - plot_x, area.bottom() - pad - 2 * l.line_h - 4 - top};
    l.bars = {l.plot.right() + 2 * pad, l.plot.y, histogram_w, l.plot.h};
    l.figures = {area.right() - pad - figures_w, l.plot.y, figures_w,
                 area.bottom() - pad - l.plot.y};
    for (int c = 0; c < columns; ++c)
        l.column_areas.push_back({l.figures.x + c * column_w, l.figures.y, column_w, l.figures.h});
    // The columns are moved out at the end because their number is still needed for the widths and
    // areas above.
    l.figure_columns = std::move(fit.columns);
    return l;
}

void draw_timing_view(gfx::canvas& g, const gfx::rect& area, const timing_analysis& a,
                      const gfx::font_table& fonts, const texts& words,
                      const timing_figures& figures, const timing_view& view,
                      const std::string& title) {
    g.fill_rect(area, panel);
    const timing_layout l = lay_out_timing_view(area, fonts, words, figures, view, title);
    // A small area can leave the plot with no size or a negative one; then the panel alone is
    // painted, without title or figures.
    if (l.plot.w <= 0 || l.plot.h <= 0)
        return;
    const time_window w = window_of(a, view);
    const interval_figures& f = figures.numbers;
    g.draw_text(timing_heading(view, words, title), l.title, text(fonts, font_title, text_colour));
    if (!l.hint.empty())
        g.draw_text(timing_hint(words), l.hint, text(fonts, font_text, 0xFFA0A0A0));
    // With an empty ring there are no times to scale by, so title, hint and figures appear without
    // axes.
    if (!w.empty()) {
        if (view.shown == timing_view::kind::path) {
            // The path draws counts along both sides itself, so it takes no time axis.
            draw_path(g, l, w, a, fonts);
        } else {
            // Axes go before the data, so the dots lie over the grid lines.
            draw_time_axis(g, l, w, fonts, words);
            if (view.shown == timing_view::kind::interval) {
                draw_interval_axis(g, l, fonts);
                draw_intervals(g, l, w, a, f, fonts, words);
            } else {
                draw_motion(g, l, w, a, view.shown == timing_view::kind::velocity, fonts);
            }
        }
    }
    // One fault of any kind turns the whole text to the warning colour, not just the line that
    // reports it.
    for (std::size_t c = 0; c < l.figure_columns.size(); ++c)
        g.draw_text(l.figure_columns[c], l.column_areas[c],
                    {&fonts, font_figures, a.any_fault() ? warning : text_colour, gfx::align::start,
                     gfx::align::start, false});
}

timing_figures figures_of(const timing_analysis& a, const texts& words) {
    // The numbers are computed once and kept with the text, so the band in the plot and the
    // printed percentiles agree.
    timing_figures out{a.figures(), {}};
    out.text = timing_figures_text(a, out.numbers, words);
    return out;
}

const timing_figures& timing_page::figures() {
    // Working out the figures goes over the whole ring several times, so a repaint without new
    // packets reuses the last result.
    if (figures_version_ != analysis_.version()) {
        figures_ = figures_of(analysis_, window_texts());
        figures_version_ = analysis_.version();
    }
    return figures_;
}

double timing_page::ring_span_us() const {
    const auto [first, newest] = analysis_.ring_bounds();
    // An empty ring gives 0, which makes pan and zoom keep the view at the newest report.
    return static_cast<double>(newest - first);
}

void timing_page::paint_above_widgets(gfx::canvas& g) {
    // While another page is shown the figures are not brought up to date either, which spares
    // their cost.
    if (ui_.current_page() == page)
        draw_timing_view(g, area_, analysis_, *fonts_, window_texts(), figures(), view_);
}
