#include "features/timing/timing_page.h"

#include "widgets/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr gfx::argb panel = 0xF0181818, grid = 0x40808080, dot = 0xFF40C0FF;
constexpr gfx::argb bar = 0xFF40C0FF, text_colour = 0xFFE0E0E0, warning = 0xFFFF6000;
// The interval axis: 10 us to 100 ms, four decades.
constexpr double min_log = 1.0, max_log = 5.0;
// The time axis: the last ten seconds.
constexpr double span_us = 10e6;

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
        const auto above =
            std::upper_bound(lower_.begin(), lower_.end(), static_cast<double>(interval_us));
        const int k = std::max(0, static_cast<int>(above - lower_.begin()) - 1);
        return plot_.h - 1 - k;
    }

    gfx::rect plot_;
    std::vector<double> lower_; // ascending, one a row from the bottom
    std::array<std::int16_t, 8192> common_{};
};

gfx::text_style text(const gfx::font_table& fonts, int font, gfx::argb colour,
                     gfx::align h = gfx::align::start) {
    return {&fonts, font, colour, h, gfx::align::center, false};
}

void draw_axis(gfx::canvas& g, const gfx::rect& plot, const gfx::font_table& fonts) {
    const std::pair<double, const char*> marks[] = {
        {125, "125 us"}, {1000, "1 ms"}, {8000, "8 ms"}, {100, "100 us"}, {10000, "10 ms"}};
    for (const auto& [us, label] : marks) {
        const int y = y_of(us, plot);
        g.line({plot.x, y}, {plot.right(), y}, grid, 1, gfx::dash::solid, false);
        g.draw_text(label, {plot.x - 64, y - 8, 60, 16},
                    text(fonts, 10, text_colour, gfx::align::end));
    }
}

// One pass over the ring: a dot per report in the last ten seconds (two pixels square, so that
// a lone late report is seen), drawn through a coverage block, and the histogram's counts.
void draw_dots_and_histogram(gfx::canvas& g, const gfx::rect& plot, const gfx::rect& bars,
                             const timing_analysis& a) {
    std::uint64_t newest = 0;
    a.for_each_interval([&](std::uint64_t t, std::uint32_t) { newest = t; });
    const row_finder rows(plot);
    const int stride = (plot.w + 3) / 4 * 4;
    thread_local std::vector<std::uint8_t> coverage;
    coverage.assign(static_cast<std::size_t>(stride) * plot.h, 0);
    std::vector<int> counts(static_cast<std::size_t>(plot.h), 0);
    a.for_each_interval([&](std::uint64_t t, std::uint32_t interval) {
        const int y = std::min(rows.row(interval), plot.h - 2);
        ++counts[static_cast<std::size_t>(y)];
        if (newest - t > span_us)
            return;
        const int x =
            plot.w - 2 - static_cast<int>(static_cast<double>(newest - t) / span_us * (plot.w - 2));
        std::uint8_t* p = coverage.data() + static_cast<std::size_t>(y) * stride + x;
        p[0] = p[1] = p[stride] = p[stride + 1] = 0xFF;
    });
    g.draw_coverage(plot.x, plot.y, plot.w, plot.h, stride, coverage.data(), dot);
    const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
    for (int r = 0; r < plot.h; ++r) {
        const int n = counts[static_cast<std::size_t>(r)];
        if (n == 0)
            continue;
        // A square-root scale: rare intervals (the faults) stay visible beside the common one.
        const int w =
            std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n) / most) * bars.w));
        g.fill_rect({bars.x, plot.y + r, w, 1}, bar);
    }
}

} // namespace

std::string timing_figures_text(const timing_analysis& a, bool chinese) {
    const report_figures f = a.figures();
    std::string s = format_text(chinese ? "回報: %llu\n平均頻率: %.1f Hz\n中位數: %.0f us\n"
                                          "1%% / 99%%: %.0f / %.0f us\n抖動: %.1f us\n"
                                          "最長間隔: %.0f us\n遺失: %llu\n最大位移: %d\n"
                                        : "Reports: %llu\nMean rate: %.1f Hz\nMedian: %.0f us\n"
                                          "1%% / 99%%: %.0f / %.0f us\nJitter: %.1f us\n"
                                          "Longest gap: %.0f us\nLost: %llu\nLargest move: %d\n",
                                static_cast<unsigned long long>(f.reports), f.mean_rate_hz,
                                f.median_us, f.p1_us, f.p99_us, f.stddev_us, f.longest_gap_us,
                                static_cast<unsigned long long>(f.lost), f.largest_move);
    s += chinese ? "連擊:" : "Chatter:";
    for (int b = 0; b < button_count; ++b)
        s += format_text(" %s %d", chinese ? button_at(b).name_zh : button_at(b).plan_word,
                         a.button_chatter(b));
    s += format_text(chinese ? "\n滾輪回彈: %d\n按鍵連擊: %zu"
                             : "\nWheel bounce: %d\nKey chatter: %zu",
                     a.wheel_bounces(), a.key_chatter().size());
    return s;
}

void draw_timing_view(gfx::canvas& g, const gfx::rect& area, const timing_analysis& a,
                      const gfx::font_table& fonts, bool chinese, const std::string& figures) {
    g.fill_rect(area, panel);
    const int figures_w = std::min(320, area.w / 3);
    const int histogram_w = std::min(160, area.w / 6);
    const gfx::rect plot{area.x + 72, area.y + 36, area.w - 72 - histogram_w - figures_w - 30,
                         area.h - 56};
    if (plot.w <= 0 || plot.h <= 0)
        return;
    g.draw_text(chinese ? "回報間隔 (最近 10 秒, 對數刻度)"
                        : "Report intervals (last 10 s, log scale)",
                {area.x + 10, area.y + 4, area.w - 20, 28}, text(fonts, 9, text_colour));
    draw_axis(g, plot, fonts);
    draw_dots_and_histogram(g, plot, {plot.right() + 10, plot.y, histogram_w, plot.h}, a);
    g.draw_text(figures, {area.right() - figures_w - 10, plot.y, figures_w, plot.h},
                {&fonts, 10, a.any_fault() ? warning : text_colour, gfx::align::start,
                 gfx::align::start, false});
}

const std::string& timing_page::figures() {
    if (figures_version_ != analysis_.version()) {
        figures_ = timing_figures_text(analysis_, chinese_);
        figures_version_ = analysis_.version();
    }
    return figures_;
}

void timing_page::paint_above_widgets(gfx::canvas& g) {
    if (ui_.current_page() == page)
        draw_timing_view(g, area_, analysis_, fonts_, chinese_, figures());
}
