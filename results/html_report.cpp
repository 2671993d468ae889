/*
 * Builds the results report as a single HTML page whose charts are inline SVG, in the language the
 * scope names. The overload taking records first has results::report_of compute the figures, then
 * hands them to the other overload, which appends section after section to one string and streams
 * it out. The chart functions place their numbers through the chart class, which maps a value to a
 * height and an index to a horizontal slot and collects the markup in drawing order. Table cells
 * are joined as markup, so text taken from records has to be escaped before it gets there.
 */
#include "results/html_report.h"

#include "results/finding_text.h"
#include "results/record_exports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace {

using results::group_counts;

constexpr const char* pass_colour = "#2e9d48";
constexpr const char* fail_colour = "#d23a32";
constexpr const char* other_colour = "#e0a020";
constexpr const char* bar_colour = "#3a6fb0";
constexpr const char* final_colour = "#2e9d48";
constexpr const char* behind_colour = "#dde3ea";

// The charts' text is 11 px; a character of it is at most this wide in the usual sans fonts.
constexpr double char_width = 7.0;

// The result goes into SVG coordinates as well as table cells. SVG needs a point as the decimal
// mark, so the C numeric locale in force has to be one that writes a point.
std::string number(double v, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Takes a share from 0 to 1: 0.953 gives "95.3%".
std::string percent(double share) {
    return number(100 * share) + "%";
}

// A dash stands for a figure that could not be computed, so that it is not mistaken for 0.
std::string optional_number(const std::optional<double>& v, int decimals = 2) {
    return v ? number(*v, decimals) : "\u2013";
}

// Steps of 1, 2 or 5 times a power of ten, about `parts` of them up to `highest`.
double round_step(double highest, int parts) {
    // The small floor keeps log10 away from zero, where it would give minus infinity.
    const double raw = std::max(highest / parts, 1e-9);
    // For a highest value of 130 in 4 parts, raw is 32.5 and the magnitude 10; 10 and 20 are too
    // small, so the step is 50. The factor 10 catches a raw value between 5 and 10 magnitudes.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * magnitude)
            return m * magnitude;
    return 10 * magnitude;
}

// An SVG chart with a value axis on the left: its margins follow the widest tick label, so the
// axis title never runs into them.
class chart {
  public:
    // ticks_text and ticks run in parallel and need the same length. An empty or reversed range is
    // widened to low + 1, as y_of divides by the difference. Grid lines and tick labels are drawn
    // here, before anything a caller adds, so they lie beneath the data.
    chart(std::string id, double low, double high, std::vector<std::string> ticks_text,
          std::vector<double> ticks, std::string axis_title)
        : id_(std::move(id)), low_(low), high_(high > low ? high : low + 1) {
        std::size_t widest = 0;
        for (const std::string& t : ticks_text)
            widest = std::max(widest, t.size());
        // 22 px hold the rotated axis title and 8 px separate the labels from the plot: "100%"
        // gives 22 + 28 + 8 = 58. The size counts bytes, so a label with multi-byte characters
        // gets a margin that is wider than needed, not too narrow.
        left_ = 22 + static_cast<int>(std::ceil(widest * char_width)) + 8;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            const double y = y_of(ticks[i]);
            body_ += "<line x1=\"" + std::to_string(left_) + "\" x2=\"" + std::to_string(width) +
                     "\" y1=\"" + number(y) + "\" y2=\"" + number(y) + "\" class=\"grid\"/>";
            // SVG places text by its baseline; the 4 px bring the middle of the digits level with
            // the grid line.
            body_ += "<text x=\"" + std::to_string(left_ - 6) + "\" y=\"" + number(y + 4) +
                     "\" class=\"tick\" text-anchor=\"end\">" + html_escape(ticks_text[i]) +
                     "</text>";
        }
        const int middle = top + plot_height / 2;
        body_ += "<text x=\"12\" y=\"" + std::to_string(middle) +
                 "\" class=\"tick\" transform=\"rotate(-90 12 " + std::to_string(middle) +
                 ")\" text-anchor=\"middle\">" + html_escape(axis_title) + "</text>";
    }

    static constexpr int width = 760, height = 270, top = 14, bottom = 52;
    // 270 - 14 - 52 leaves 204 px for the plot; the bottom margin has to hold the category labels
    // and, below them, the legend.
    static constexpr int plot_height = height - top - bottom;

    // SVG's y grows downwards, so the lowest value lies at 218 and the highest at 14; on an axis
    // from 0 to 100, 50 lies at 116. Values outside the axis are held at its edge instead of
    // leaving the plot.
    double y_of(double v) const {
        return top + plot_height -
               (std::clamp(v, low_, high_) - low_) / (high_ - low_) * plot_height;
    }
    // The width one category gets, with 8 px kept free on the right. No categories at all gives
    // 1.0, which spares callers a division by zero.
    double slot(std::size_t count) const {
        return count == 0 ? 1.0 : double(width - left_ - 8) / double(count);
    }
    // The middle of slot i, counted from 0. The count has to be the one the bars, points and
    // labels of the chart share, or they drift apart.
    double x_of(std::size_t i, std::size_t count) const {
        return left_ + slot(count) * (double(i) + 0.5);
    }
    // Takes finished markup and does not escape it. Later additions are painted over earlier ones,
    // so the order of calls decides what stays visible.
    void add(const std::string& svg) { body_ += svg; }
    // Category labels under the axis, thinned so that they never touch.
    void labels(const std::vector<std::string>& text) {
        std::size_t widest = 1;
        for (const std::string& t : text)
            widest = std::max(widest, t.size());
        // With 31 labels of 5 characters and a left margin of 58, a slot is about 22.4 px wide and
        // a label needs 5 * 7 + 6 = 41, so every second label is written. The lower bound of 1 px
        // on the room keeps the quotient finite when categories are very many.
        const double room = slot(text.size());
        const std::size_t every = std::max<std::size_t>(
            1,
            static_cast<std::size_t>(std::ceil((widest * char_width + 6) / std::max(room, 1.0))));
        for (std::size_t i = 0; i < text.size(); i += every)
            body_ += "<text x=\"" + number(x_of(i, text.size())) + "\" y=\"" +
                     std::to_string(top + plot_height + 16) +
                     "\" class=\"tick\" text-anchor=\"middle\">" + html_escape(text[i]) + "</text>";
    }
    // Entries stand in one row and do not wrap: each moves x on by the 10 px square with its gap,
    // the estimated text width and 18 px of space. Names are escaped, while colours go into the
    // attribute as given.
    void legend(const std::vector<std::pair<std::string, std::string>>& entries) {
        double x = left_;
        for (const auto& [name, colour] : entries) {
            body_ += "<rect x=\"" + number(x) + "\" y=\"" + std::to_string(height - 16) +
                     "\" width=\"10\" height=\"10\" fill=\"" + colour + "\"/><text x=\"" +
                     number(x + 14) + "\" y=\"" + std::to_string(height - 7) +
                     "\" class=\"tick\">" + html_escape(name) + "</text>";
            x += 14 + name.size() * char_width + 18;
        }
    }
    // The axis line is appended last so that it is painted over the feet of the bars. The stored
    // body is not changed.
    std::string finish() const {
        return "<svg id=\"" + id_ + "\" role=\"img\" viewBox=\"0 0 " + std::to_string(width) + " " +
               std::to_string(height) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
               std::to_string(height) + "\">" + body_ + "<line x1=\"" + std::to_string(left_) +
               "\" x2=\"" + std::to_string(width) + "\" y1=\"" + std::to_string(top + plot_height) +
               "\" y2=\"" + std::to_string(top + plot_height) + "\" class=\"axis\"/></svg>";
    }
    int left() const { return left_; }

  private:
    std::string id_;
    double low_, high_;
    int left_ = 48;
    std::string body_;
};

// A count axis from 0 to at least `highest`.
chart count_chart(const std::string& id, std::int64_t highest, const std::string& title) {
    // Counts are whole, so the step never falls below 1. A highest count of 7 gives 7 / 4 = 1.75,
    // hence a step of 2, a top of 8 and ticks at 0, 2, 4, 6 and 8.
    const double step =
        std::max(1.0, round_step(static_cast<double>(std::max<std::int64_t>(highest, 1)), 4));
    const double top = std::ceil(std::max<double>(highest, 1) / step) * step;
    std::vector<std::string> text;
    std::vector<double> ticks;
    for (double v = 0; v <= top + step / 2; v += step) {
        ticks.push_back(v);
        text.push_back(number(v, 0));
    }
    return chart(id, 0, top, text, ticks, title);
}

// The label stands under the axis and the title is the text shown on hovering. Both are plain text
// that bar_chart escapes; the colour is used as given.
struct bar {
    std::string label;
    std::int64_t value = 0;
    std::string colour, title;
};

std::string bar_chart(const std::string& id, const std::vector<bar>& bars,
                      const std::string& axis_title,
                      const std::vector<std::pair<std::string, std::string>>& legend = {}) {
    // Starting at 1 gives a usable axis even when there are no bars or all are zero.
    std::int64_t highest = 1;
    for (const bar& b : bars)
        highest = std::max(highest, b.value);
    chart c = count_chart(id, highest, axis_title);
    const double slot = c.slot(bars.size());
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const bar& b = bars[i];
        // The label is stored before an empty bar is skipped, so labels keep the same index as
        // their bars and an empty bin still holds its place.
        labels.push_back(b.label);
        if (b.value <= 0)
            continue;
        // A bar takes 70 % of its slot, 35 % to either side of the middle, and reaches from the
        // height of its value down to the axis.
        const double y = c.y_of(static_cast<double>(b.value));
        c.add("<rect x=\"" + number(c.x_of(i, bars.size()) - slot * 0.35) + "\" y=\"" + number(y) +
              "\" width=\"" + number(slot * 0.7) + "\" height=\"" +
              number(chart::top + chart::plot_height - y) + "\" fill=\"" + b.colour + "\"><title>" +
              html_escape(b.title) + "</title></rect>");
    }
    c.labels(labels);
    if (!legend.empty())
        c.legend(legend);
    return c.finish();
}

// Values by how many units showed each, in at most `bins` equal bins from the smallest to the
// largest (in 64 bits: figures a record may hold run to the ends of 32), each bin coloured by
// `colour_of` (its lowest and highest value).
std::vector<bar>
histogram_bars(const std::map<std::int64_t, int>& counts, int bins,
               const std::function<const char*(std::int64_t, std::int64_t)>& colour_of,
               int places = 0) {
    // Values are whole numbers counted in units of 10^-places: with two places, 825 is labelled
    // "8.25". The binning works on the whole numbers, so no value slips into a neighbouring bin by
    // rounding.
    const double step = std::pow(10.0, -places);
    const auto label = [&](std::int64_t v) {
        return places == 0 ? std::to_string(v) : number(static_cast<double>(v) * step, places);
    };
    // An empty map is treated as the single value 0 and gives one bar of height 0.
    const std::int64_t lowest = counts.empty() ? 0 : counts.begin()->first;
    const std::int64_t highest = counts.empty() ? 0 : counts.rbegin()->first;
    // This is the range divided by the bins, rounded down, plus one, which makes range / width
    // come out below `bins`. For 0 to 100 in 24 bins the width is 124 / 24 = 5, giving 21 bins;
    // rounding down without the plus one would give 26.
    const std::int64_t width = std::max<std::int64_t>(1, (highest - lowest + bins) / bins);
    std::map<std::int64_t, std::int64_t> in;
    // Subtracting the lowest value first makes the dividend non-negative, so the division rounds
    // down for negative values too.
    for (const auto& [v, n] : counts)
        in[(v - lowest) / width] += n;
    std::vector<bar> bars;
    // Walks all bins and not just the filled ones: in[b] makes a zero for a bin without values, so
    // gaps in the distribution show as gaps.
    for (std::int64_t b = 0; b <= (highest - lowest) / width; ++b) {
        // Both ends belong to the bin. The last one may reach past the largest value: for 0 to 100
        // at width 5 it covers 100 to 104.
        const std::int64_t from = lowest + b * width, to = from + width - 1;
        bars.push_back(
            {label(from), in[b], colour_of(from, to),
             label(from) + (width > 1 ? "\u2013" + label(to) : "") + ": " + std::to_string(in[b])});
    }
    return bars;
}

struct yield_words {
    std::string first_pass, final_yield, tests, units_word, chart_title;
};

// First-pass and final yield per group as two lines over 0-100 %, the tests behind each point
// as pale bars scaled to the chart, each point titled with the counts it stands on.
std::string yield_chart(const std::string& id,
                        const std::vector<std::pair<std::string, group_counts>>& groups,
                        const yield_words& w) {
    std::vector<std::string> text;
    std::vector<double> ticks;
    for (int v = 0; v <= 100; v += 25) {
        ticks.push_back(v);
        text.push_back(std::to_string(v) + "%");
    }
    chart c(id, 0, 100, text, ticks, w.chart_title);
    // Starts at 1 so that the bar heights below never divide by zero when no group has tests.
    int most = 1;
    for (const auto& [label, g] : groups)
        most = std::max(most, g.counts.total());
    const std::size_t n = groups.size();
    const double slot = c.slot(n);
    std::string first_line, final_line;
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& [label, g] = groups[i];
        labels.push_back(label);
        const double x = c.x_of(i, n);
        // The busiest group's bar takes 90 % of the plot, 183.6 px, and the others are in
        // proportion. These heights say nothing on the percent axis; the count is in the bar's
        // title.
        const double h = double(g.counts.total()) / most * chart::plot_height * 0.9;
        if (g.counts.total() > 0)
            c.add("<rect x=\"" + number(x - slot * 0.35) + "\" y=\"" +
                  number(chart::top + chart::plot_height - h) + "\" width=\"" + number(slot * 0.7) +
                  "\" height=\"" + number(h) + "\" fill=\"" + behind_colour + "\"><title>" +
                  html_escape(label + ": " + std::to_string(g.counts.total()) + " " + w.tests) +
                  "</title></rect>");
        const yield_figures y = g.yields();
        const auto point = [&](std::string& line, int part, int whole, const char* colour,
                               const std::string& name, const std::string& of) {
            // A group with nothing to divide by gets no point, and the line runs straight from the
            // point before it to the one after. A day holding just retests has no first tests, for
            // example, yet still shows its bar.
            if (whole == 0)
                return;
            // 45 of 50 gives 0.9, drawn at 218 - 183.6 = 34.4 and titled "90.0% (45/50 ...)".
            const double share = double(part) / whole;
            const double py = c.y_of(100 * share);
            line += (line.empty() ? "M" : " L") + number(x) + " " + number(py);
            c.add("<circle cx=\"" + number(x) + "\" cy=\"" + number(py) + "\" r=\"3\" fill=\"" +
                  colour + "\" class=\"point\"><title>" +
                  html_escape(label + ": " + name + " " + percent(share) + " (" +
                              std::to_string(part) + "/" + std::to_string(whole) + " " + of + ")") +
                  "</title></circle>");
        };
        // The two lines rest on different wholes: first tests for the first-pass yield, units for
        // the final yield. One may have a point where the other has none.
        point(first_line, y.first_passed, y.first_tests, bar_colour, w.first_pass, w.tests);
        point(final_line, y.units_passed, y.units, final_colour, w.final_yield, w.units_word);
    }
    // The paths are added after the loop so that they run over all the pale bars. A path with one
    // point draws nothing; its circle still marks the value.
    if (!first_line.empty())
        c.add("<path d=\"" + first_line + "\" fill=\"none\" stroke=\"" + bar_colour +
              "\" stroke-width=\"2\"/>");
    if (!final_line.empty())
        c.add("<path d=\"" + final_line + "\" fill=\"none\" stroke=\"" + final_colour +
              "\" stroke-width=\"2\" stroke-dasharray=\"5 3\"/>");
    c.labels(labels);
    c.legend({{w.first_pass, bar_colour}, {w.final_yield, final_colour}, {w.tests, behind_colour}});
    return c.finish();
}

// Points with a centre line and limits of their own (±3 sigma each), those the run rules flag
// drawn red.
struct run_chart_point {
    std::string label;
    // The sigma belongs to this point alone, so the limits widen where a point rests on few
    // measurements and narrow where it rests on many.
    double value = 0, sigma = 0;
    std::string title;
};

std::string run_chart(const std::string& id, const std::vector<run_chart_point>& points,
                      double centre, const std::vector<results::run_signal>& signals,
                      const std::string& axis_title, int decimals, double scale) {
    // The range takes in the centre, the points and 3.2 sigma either way, a little more than the
    // limits at 3 sigma, so that the limit lines do not lie on the edge of the plot.
    double low = centre, high = centre;
    for (const run_chart_point& p : points) {
        low = std::min({low, p.value, centre - 3.2 * p.sigma});
        high = std::max({high, p.value, centre + 3.2 * p.sigma});
    }
    // Equal values without spread leave no range to choose a step from, so one unit is added on
    // both sides.
    if (high - low < 1e-9) {
        low -= 1;
        high += 1;
    }
    // The step is made round in the shown unit and then brought back to the stored one. A range of
    // 0.18 at scale 100 is 18 %, a quarter of it 4.5, so the step is 5 % or 0.05.
    const double step = round_step((high - low) * scale, 4) / scale;
    // Both ends move outwards to whole steps: with a step of 0.05, a low of 0.83 becomes 0.80.
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    std::vector<std::string> text;
    std::vector<double> ticks;
    // The half step of tolerance keeps the top tick, which rounding errors adding up in v could
    // otherwise push just past high.
    for (double v = low; v <= high + step / 2; v += step) {
        ticks.push_back(v);
        text.push_back(number(v * scale, decimals));
    }
    chart c(id, low, high, text, ticks, axis_title);
    const std::size_t n = points.size();
    std::string upper, lower, line;
    std::vector<std::string> labels;
    std::vector<bool> flagged(n, false);
    // s.point is an index into points, so callers have to pass the points in the order in which
    // the signals were counted. An index past the end is ignored here.
    for (const results::run_signal& s : signals)
        if (s.point < n)
            flagged[s.point] = true;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = c.x_of(i, n);
        // The limits are drawn as paths through a value per point, not as straight lines, because
        // sigma differs from point to point.
        upper += (upper.empty() ? "M" : " L") + number(x) + " " +
                 number(c.y_of(centre + 3 * points[i].sigma));
        lower += (lower.empty() ? "M" : " L") + number(x) + " " +
                 number(c.y_of(centre - 3 * points[i].sigma));
        line += (line.empty() ? "M" : " L") + number(x) + " " + number(c.y_of(points[i].value));
        labels.push_back(points[i].label);
    }
    const double cy = c.y_of(centre);
    c.add("<line x1=\"" + std::to_string(c.left()) + "\" x2=\"" + std::to_string(chart::width) +
          "\" y1=\"" + number(cy) + "\" y2=\"" + number(cy) + "\" stroke=\"#444\"/>");
    if (n > 0) {
        c.add("<path d=\"" + upper + "\" fill=\"none\" stroke=\"" + fail_colour +
              "\" stroke-dasharray=\"4 3\"/><path d=\"" + lower + "\" fill=\"none\" stroke=\"" +
              fail_colour + "\" stroke-dasharray=\"4 3\"/>");
        c.add("<path d=\"" + line + "\" fill=\"none\" stroke=\"" + bar_colour + "\"/>");
    }
    // A second loop puts the circles on top of the limit and value paths, so a flagged point is
    // not crossed by a line.
    for (std::size_t i = 0; i < n; ++i)
        c.add("<circle cx=\"" + number(c.x_of(i, n)) + "\" cy=\"" +
              number(c.y_of(points[i].value)) + "\" r=\"3.5\" fill=\"" +
              (flagged[i] ? fail_colour : bar_colour) + "\"" +
              (flagged[i] ? " class=\"signal\"" : "") + "><title>" + html_escape(points[i].title) +
              "</title></circle>");
    c.labels(labels);
    return c.finish();
}

// Cells are put in as markup, which lets callers pass spans; plain text has to go through
// html_escape first. The tag applies to the whole row, "th" for headings.
std::string row(std::initializer_list<std::string> cells, const char* tag = "td") {
    std::string out = "<tr>";
    for (const std::string& c : cells)
        out += std::string("<") + tag + ">" + c + "</" + tag + ">";
    return out + "</tr>";
}

// The outcome's name serves as its CSS class too, so it has to match the .PASS, .FAIL, .ERROR and
// .ABORTED rules in the style sheet; a renamed outcome would lose its colour.
std::string outcome_cell(unit_outcome o) {
    return std::string("<span class=\"o ") + outcome_name(o) + "\">" + outcome_name(o) + "</span>";
}

// The colours of .PASS and .FAIL repeat pass_colour and fail_colour as literals, so a change there
// has to be made here as well. The classes grid, axis and tick are the ones the chart class
// writes; its text width estimate relies on the 11 px set for .tick.
const char* style =
    "body{font:14px/1.4 sans-serif;margin:24px;color:#222;background:#fff;max-width:1200px}"
    "h1{font-size:22px}h2{font-size:18px;margin-top:28px;border-bottom:1px solid #ccc}"
    "h3{font-size:15px;margin:18px 0 4px}"
    "table{border-collapse:collapse;margin:8px 0;max-width:100%}"
    "td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top}"
    "th{background:#f0f0f0}td.n{text-align:right}"
    "#unit-table td{overflow-wrap:anywhere;max-width:220px}"
    ".figures td{font-size:18px}.grid{stroke:#ddd}.axis{stroke:#444}"
    ".tick{font:11px sans-serif;fill:#444}.o{font-weight:bold}.PASS{color:#2e9d48}"
    ".FAIL,.ERROR{color:#d23a32}.ABORTED{color:#b07800}.note{color:#666}.alert{color:#d23a32}"
    "svg{max-width:100%;height:auto}";

// The report's words, in its language, as strings to join.
struct wording {
    // Held by reference, so the catalogue has to outlive this object.
    const texts& catalogue;
    std::string operator()(const char* text) const { return catalogue(text); }
};

std::string rule_text(results::run_rule r, const wording& words) {
    switch (r) {
    case results::run_rule::beyond_3_sigma:
        return words("beyond 3σ");
    case results::run_rule::two_of_three_beyond_2_sigma:
        return words("2 of 3 beyond 2σ");
    case results::run_rule::eight_on_one_side:
        return words("8 in a row on one side");
    }
    return "";
}

std::string value_title(results::measured_value v, const wording& words) {
    switch (v) {
    case results::measured_value::cpi:
        return "CPI";
    case results::measured_value::report_rate:
        return words("peak report rate (reports/s)");
    case results::measured_value::chatter:
        return words("chatter and wheel bounces");
    case results::measured_value::acceleration:
        return words("acceleration (%)");
    case results::measured_value::jitter:
        return words("path jitter (\u00b5m)");
    }
    return "";
}

// Limits of 790 and 810 read "790 – 810", a lower limit alone "≥ 790", and no limit at all a dash.
std::string limits_text(const results::value_limits& l, int places) {
    if (l.lower && l.upper)
        return number(*l.lower, places) + " \u2013 " + number(*l.upper, places);
    if (l.lower)
        return "\u2265 " + number(*l.lower, places);
    if (l.upper)
        return "\u2264 " + number(*l.upper, places);
    return "\u2013";
}

// The title goes into the heading row as markup, so it has to be fixed wording. The group names,
// which are data, are escaped below.
std::string group_table(const std::string& id, const std::string& title,
                        const std::map<std::string, group_counts>& groups, const wording& words) {
    std::string out =
        "<table id=\"" + id + "\">" +
        row({title, words("tests"), "PASS", "FAIL", "ERROR", "ABORTED", words("first-pass yield"),
             words("final yield"), words("units"), words("retests"), words("marginal")},
            "th");
    for (const auto& [name, g] : groups) {
        const yield_figures y = g.yields();
        out += "<tr><td>" + html_escape(name) + "</td>";
        for (const int v :
             {g.counts.total(), g.counts[unit_outcome::pass], g.counts[unit_outcome::fail],
              g.counts[unit_outcome::error], g.counts[unit_outcome::aborted]})
            out += "<td class=\"n\">" + std::to_string(v) + "</td>";
        out += "<td class=\"n\">" + y.first_pass_text() + "</td><td class=\"n\">" + y.final_text() +
               "</td><td class=\"n\">" + std::to_string(g.units) + "</td><td class=\"n\">" +
               std::to_string(g.retests) + "</td><td class=\"n\">" + std::to_string(g.marginal) +
               "</td></tr>";
    }
    return out + "</table>";
}

// The labels have to run parallel to the points of the chart the signals belong to, since
// signals[i].point picks from both. An index without a label is shown as "?" so that the broken
// rule is still told.
std::string signals_text(const std::vector<results::run_signal>& signals,
                         const std::vector<std::string>& labels, const wording& words) {
    if (signals.empty())
        return "<p class=\"note\">" + words("No run rule is broken.") + "</p>";
    std::string out = "<p class=\"alert\">" + words("Run rules broken: ");
    for (std::size_t i = 0; i < signals.size(); ++i)
        out += (i ? ", " : "") +
               html_escape((signals[i].point < labels.size() ? labels[signals[i].point] : "?") +
                           " " + rule_text(signals[i].rule, words));
    return out + "</p>";
}

void write_capability(const results::report_figures& f, const wording& words, std::string& page) {
    page += "<h2>" + words("Process capability") + "</h2>";
    if (f.capability.empty()) {
        page += "<p>" +
                words("No plan sets limits on a measured value (CPI, report rate, chatter, "
                      "acceleration, path jitter).") +
                "</p>";
        return;
    }
    int n = 0;
    for (const results::value_capability& c : f.capability) {
        // A running number names the table, and with a suffix its histogram and run chart, so the
        // ids stay distinct when one product has several values or one value several products.
        const std::string id = "cap-" + std::to_string(n++);
        // The histogram counts whole numbers of 10^-places while the limits are in the shown unit,
        // so step converts a limit before the two are compared.
        const int places = results::measured_value_places(c.value);
        const double step = std::pow(10.0, places);
        // A mean gets at least one decimal and a standard deviation two more than the value: whole
        // numbers show them with 1 and 2, values in hundredths with 2 and 4.
        const int mean_places = std::max(1, places), sd_places = places + 2;
        page +=
            "<h3>" + html_escape(value_title(c.value, words) + " \u00b7 " + c.product) + "</h3>";
        page += "<table id=\"" + id + "\" class=\"capability\">" +
                row({words("n"), words("mean"), words("sd"), words("min"), words("max"),
                     words("limits"), "Cp", "Cpk"},
                    "th") +
                row({std::to_string(c.all.n), number(c.all.mean, mean_places),
                     number(c.all.sd(), sd_places), number(c.all.min, places),
                     number(c.all.max, places), limits_text(c.limits, places),
                     "<span class=\"cp\">" + optional_number(c.indices.cp) + "</span>",
                     "<span class=\"cpk\">" + optional_number(c.indices.cpk) + "</span>"}) +
                "</table>";
        // Without a Cpk, shown as a dash in the table, nothing is claimed either way. The bound is
        // the one write_gauge uses for its verdict.
        if (c.indices.cpk && *c.indices.cpk < 1.33)
            page += "<p class=\"alert\">" +
                    words("Cpk below 1.33: the process is not capable against these limits.") +
                    "</p>";
        const std::vector<bar> bars = histogram_bars(
            c.histogram, 24,
            [&](std::int64_t from, std::int64_t to) {
                // A bin is red when it lies wholly outside. With a lower limit of 790, the bin
                // 785–789 is red, but 788–792 stays green although it holds values on both sides.
                const bool outside =
                    (c.limits.lower && static_cast<double>(to) < *c.limits.lower * step) ||
                    (c.limits.upper && static_cast<double>(from) > *c.limits.upper * step);
                return outside ? fail_colour : pass_colour;
            },
            places);
        page += bar_chart(id + "-histogram", bars, words("units"));
        page += "<table class=\"per-station\">" +
                row({words("station"), words("n"), words("mean"), words("sd"), "Cpk"}, "th");
        // Each station is held to the limits of the whole group, so its Cpk can be compared with
        // the one above and shows which station pulls it down.
        for (const auto& [station, s] : c.per_station)
            page += row({html_escape(station), std::to_string(s.n), number(s.mean, mean_places),
                         number(s.sd(), sd_places),
                         optional_number(results::capability_of(s, c.limits).cpk)});
        page += "</table>";
        std::vector<run_chart_point> points;
        std::vector<std::string> labels;
        for (const auto& p : c.run) {
            // substr(5) cuts the year and its dash from the day to save room under the axis; the
            // hover title and the labels for the rule text keep the full day. The day needs at
            // least five characters, as a shorter one would make substr throw.
            points.push_back(
                {p.day.substr(5), p.mean, p.sigma,
                 p.day + ": " + number(p.mean, mean_places) + " (n " + std::to_string(p.n) + ")"});
            // Added once per point, which keeps the indexes of the signals valid for both vectors.
            labels.push_back(p.day);
        }
        page += "<p>" + words("daily mean with ±3σ control limits") + "</p>" +
                run_chart(id + "-run", points, c.centre, c.signals, value_title(c.value, words),
                          mean_places, 1) +
                signals_text(c.signals, labels, words);
    }
}

// Leaves out the whole section, heading included, when there are no studies, unlike
// write_capability, which explains why it is empty.
void write_gauge(const results::report_figures& f, const wording& words, std::string& page) {
    if (f.gauge.empty())
        return;
    page += "<h2>" + words("Gauge studies") + "</h2><table id=\"gauge\">" +
            row({words("jig"), words("station"), words("product"), words("reference unit"),
                 words("runs"), words("mean"), words("sd"), words("nominal"), words("tolerance"),
                 "Cg", "Cgk", words("verdict")},
                "th");
    for (const results::gauge_study& g : f.gauge) {
        // Both indices have to exist and reach 1.33. A Cg of 1.5 with a Cgk of 1.2 means a narrow
        // spread but an offset from the reference, and the jig is reported as unable to judge.
        const bool capable =
            g.indices.cp && g.indices.cpk && *g.indices.cp >= 1.33 && *g.indices.cpk >= 1.33;
        page += row(
            {html_escape(g.jig), html_escape(g.station), html_escape(g.product),
             html_escape(g.serial), std::to_string(g.cpi.n), number(g.cpi.mean, 1),
             number(g.cpi.sd(), 2), number(g.reference, 0), number(g.tolerance, 0),
             optional_number(g.indices.cp), optional_number(g.indices.cpk),
             capable ? words("can judge the limits")
                     : "<span class=\"alert\">" + words("cannot judge the limits") + "</span>"});
    }
    page += "</table>";
}

} // namespace

// Makes text fit both for element content and for attributes in either kind of quotes. Working
// character by character means the ampersands it adds are not escaped again. Text must be passed
// through once, since a second pass would show the entities themselves. Bytes from 0x80 up are
// copied, which leaves UTF-8 intact.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // Control characters have no place in a page: shown as a replacement mark.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
    return out;
}

void write_html_report(const std::vector<unit_record>& records, const report_scope& scope,
                       std::ostream& out) {
    results::report_request request;
    // Limits the list of tests in the unit table at the end; when the total is higher, the page
    // says how many are shown.
    request.latest = report_table_rows;
    request.filter.include_recordings = true;
    write_html_report(results::report_of(records, request), scope, out);
}

// Appends to one string up to the unit table, then streams that table in pieces. Whether the
// writing worked is left in the state of the stream for the caller to look at.
void write_html_report(const results::report_figures& f, const report_scope& scope,
                       std::ostream& out) {
    const wording words{texts::of_language(scope.language_id)};
    const group_counts& total = f.total;
    const yield_figures y = total.yields();
    const std::string units = words("units");

    // Inline styles are the one exception in the policy, needed for the embedded style sheet. An
    // image, font or script added to the page later would be blocked by browsers unless the policy
    // changes too.
    std::string page = std::string("<!DOCTYPE html><html lang=\"") +
                       words.catalogue.language_tag() +
                       "\"><head><meta charset=\"utf-8\">"
                       // Nothing may be fetched or run: the file is the whole report.
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                       "'none'; style-src 'unsafe-inline'\">"
                       "<meta name=\"viewport\" content=\"width=device-width\">"
                       "<title>testap " +
                       words("results") + "</title><style>";
    page += style;
    page += "</style></head><body><h1>testap " + words("results") + "</h1><p class=\"note\">" +
            html_escape(scope.source) +
            (scope.filters.empty() ? "" : " &middot; " + html_escape(scope.filters)) +
            " &middot; " + words("written ") +
            html_escape(results::local_time_text(scope.made_ms)) + "</p>";

    page += "<table class=\"figures\">" +
            row({words("tests"), "PASS", "FAIL", "ERROR", "ABORTED", words("first-pass yield"),
                 words("final yield"), words("units"), words("retests"), words("marginal")},
                "th");
    page += "<tr><td id=\"tests\">" + std::to_string(total.counts.total()) +
            "</td><td id=\"pass\">" + std::to_string(total.counts[unit_outcome::pass]) +
            "</td><td id=\"fail\">" + std::to_string(total.counts[unit_outcome::fail]) +
            "</td><td id=\"error\">" + std::to_string(total.counts[unit_outcome::error]) +
            "</td><td id=\"aborted\">" + std::to_string(total.counts[unit_outcome::aborted]) +
            "</td><td id=\"first-pass\">" + y.first_pass_text() + "</td><td id=\"final\">" +
            y.final_text() + "</td><td id=\"units\">" + std::to_string(total.units) +
            "</td><td id=\"retests\">" + std::to_string(total.retests) +
            "</td><td id=\"marginal\">" + std::to_string(total.marginal) + "</td></tr></table>";
    page +=
        "<p class=\"note\">" +
        words("First-pass yield: of the units' first tests, the share that passed. Final yield: of "
              "the units (by serial), the share whose latest test passed. Retests: the tests of a "
              "serial after its first.") +
        "</p>";

    const yield_words yield_names{words("first-pass yield"), words("final yield"), words("tests"),
                                  units, words("yield")};
    // The map hands out its keys in sorted order, which for year-first dates is the order of time,
    // so the chart runs from the oldest day to the newest.
    std::vector<std::pair<std::string, group_counts>> days;
    for (const auto& [day, g] : f.per_day)
        days.push_back({day.substr(5), g});
    page += "<h2>" + words("Yield per day") + "</h2>" + yield_chart("per-day", days, yield_names);
    std::vector<std::pair<std::string, group_counts>> hours;
    // All 24 hours get a slot, including those without tests, so that an hour stands at the same
    // place in each report.
    for (int h = 0; h < 24; ++h)
        hours.push_back({std::to_string(h), f.per_hour[static_cast<std::size_t>(h)]});
    page += "<h2>" + words("Yield per hour of the day") + "</h2>" +
            yield_chart("per-hour", hours, yield_names);
    page += group_table("per-day-table", words("day"), f.per_day, words);

    page += "<h2>" + words("Yield per station") + "</h2>" +
            group_table("per-station", words("station"), f.per_station, words);
    // The index goes into the chart's id, so stations passed over below leave gaps in the
    // numbering but no duplicates.
    for (std::size_t s = 0; s < f.station_runs.size(); ++s) {
        const results::station_run& run = f.station_runs[s];
        std::vector<run_chart_point> points;
        std::vector<std::string> labels;
        for (const auto& [day, g] : run.days) {
            // A day with nothing but retests has no first-pass share and would divide by zero.
            if (g.first_tests == 0)
                continue;
            const double share = double(g.first_passed) / g.first_tests;
            // The sigma is that of a share among first_tests units: a centre of 0.9 with 100 tests
            // gives the root of 0.09 / 100 = 0.03, so the limits lie at 0.81 and 0.99. With 25
            // tests it doubles to 0.06, and the upper limit passes 1.
            points.push_back({day.substr(5), share,
                              std::sqrt(run.centre * (1 - run.centre) / g.first_tests),
                              day + ": " + percent(share) + " (" + std::to_string(g.first_passed) +
                                  "/" + std::to_string(g.first_tests) + ")"});
            labels.push_back(day);
        }
        // A single day shows no course over time, so the station gets no chart; it still has its
        // line in the table above.
        if (points.size() < 2)
            continue;
        // The shares stay between 0 and 1 in the points, and the scale of 100 turns the axis
        // labels into percent.
        page += "<h3>" + html_escape(run.station) + words(": first-pass yield per day") + "</h3>" +
                run_chart("station-run-" + std::to_string(s), points, run.centre, run.signals,
                          words("first-pass yield %"), 1, 100) +
                signals_text(run.signals, labels, words);
    }
    page += "<h2>" + words("Yield per product") + "</h2>" +
            group_table("per-product", words("product"), f.per_product, words);

    page += "<h2>" + words("Failure reasons") + "</h2>";
    if (f.causes.empty()) {
        page += "<p>" + words("No unit failed.") + "</p>";
    } else {
        // The cumulative column is measured against the sum of all causes, including those past
        // the twelfth that the chart leaves out.
        int all = 0;
        for (const auto& [reason, n] : f.causes)
            all += n;
        std::vector<bar> bars;
        // Bars carry a rank instead of the reason, which would not fit under them. The same number
        // stands in the "#" column below, so both loops have to go through f.causes in the same
        // order.
        for (std::size_t i = 0; i < f.causes.size() && i < 12; ++i)
            bars.push_back({std::to_string(i + 1), f.causes[i].second, fail_colour,
                            finding_title(f.causes[i].first, words.catalogue) + ": " +
                                std::to_string(f.causes[i].second)});
        page += bar_chart("pareto", bars, units);
        page += "<table id=\"reasons\">" +
                row({"#", words("reason"), units, words("cumulative")}, "th");
        int so_far = 0;
        for (std::size_t i = 0; i < f.causes.size(); ++i) {
            // The row's own count is added first, so the last row reaches 100 %: counts of 6, 3
            // and 1 give 60.0 %, 90.0 % and 100.0 %.
            so_far += f.causes[i].second;
            page += row({std::to_string(i + 1),
                         html_escape(finding_title(f.causes[i].first, words.catalogue)),
                         std::to_string(f.causes[i].second), number(100.0 * so_far / all) + "%"});
        }
        page += "</table>";
    }
    if (!f.marginal_items.empty()) {
        page += "<h3>" + words("Items that passed marginally") +
                "</h3><table id=\"marginal-items\">" + row({words("item"), units}, "th");
        for (const auto& [item, n] : f.marginal_items)
            page += row({html_escape(item), std::to_string(n)});
        page += "</table>";
    }

    write_capability(f, words, page);
    write_gauge(f, words, page);

    page += "<h2>" + words("Report rate and chatter per product") + "</h2>";
    // The products listed are those with an entry in f.chatter; a report rate is looked up by
    // product name and its chart left out when there is none.
    for (const auto& [product, values] : f.chatter) {
        page += "<h3>" + html_escape(product) + "</h3>";
        if (const auto r = f.peak_rates.find(product); r != f.peak_rates.end())
            page += "<p>" + words("peak report rate (reports/s), units per bin") + "</p>" +
                    bar_chart("rate-" + product,
                              histogram_bars(r->second, 12,
                                             [](std::int64_t, std::int64_t) { return bar_colour; }),
                              units);
        // A product without an entry is held to 0, so a bin that starts at 1 or more is drawn as a
        // failure.
        const auto allowed = f.chatter_allowed.find(product);
        const std::int64_t allowed_chatter =
            allowed != f.chatter_allowed.end() ? allowed->second : 0;
        page +=
            "<p>" + words("chatter and wheel bounces per unit, units per bin") + "</p>" +
            bar_chart("chatter-" + product,
                      histogram_bars(values, 6,
                                     [&](std::int64_t from, std::int64_t) {
                                         // The bin's lowest value decides: with 2 allowed, a bin
                                         // from 2 to 3 stays green and one from 3 to 4 is red.
                                         return from > allowed_chatter ? fail_colour : pass_colour;
                                     }),
                      units,
                      {{words("within what is allowed"), pass_colour},
                       {words("more than allowed"), fail_colour}});
    }

    page += "<h2>" + words("Retests") + "</h2>";
    if (f.retested.empty()) {
        page += "<p>" + words("No unit was retested.") + "</p>";
    } else {
        // The counts come from the totals and not from the list, which may be shorter; a note
        // under the table then says so.
        page += "<p id=\"retested-units\">" +
                format_text(words.catalogue("%zu unit(s) retested, %d retest(s)"), f.retested_units,
                            total.retests) +
                "</p><table id=\"retest-table\">" +
                row({words("serial"), words("tests here"), words("tests before"),
                     words("outcomes, oldest first")},
                    "th");
        for (const results::retested_unit& u : f.retested) {
            std::string outcomes;
            // The cells are ready markup from outcome_cell, so the joined text goes into the row
            // without escaping.
            for (const unit_outcome o : u.outcomes)
                outcomes += (outcomes.empty() ? "" : " → ") + outcome_cell(o);
            page += row({html_escape(u.serial), std::to_string(u.outcomes.size()),
                         std::to_string(u.earlier), outcomes});
        }
        page += "</table>";
        if (f.retested.size() < f.retested_units)
            page += "<p class=\"note\">" +
                    format_text(words.catalogue("The %zu most tested units are listed."),
                                f.retested.size()) +
                    "</p>";
    }

    page += "<h2>" + words("Units") + "</h2>";
    const std::size_t all_tests = static_cast<std::size_t>(total.counts.total());
    if (f.latest.size() < all_tests)
        page +=
            "<p class=\"note\">" +
            format_text(words.catalogue("The latest %zu of %zu tests; the export holds them all."),
                        f.latest.size(), all_tests) +
            "</p>";
    // Everything so far goes out here, and page then serves as the buffer for the table. A closing
    // tag missing above this point could no longer be added.
    out << page;
    page = "<table id=\"unit-table\">" +
           row({words("started"), words("station"), words("serial"), words("device"),
                words("product"), words("outcome"), words("first reason"), words("operator"),
                words("work order"), words("retest")},
               "th");
    for (const unit_record& r : f.latest) {
        // The limit of 1 keeps the first reason; missing items count as one together, so they may
        // all appear in this cell.
        const std::string reason = findings_text(r.findings, words.catalogue, 1);
        // 19 characters are what a date and time to the second take up; anything finer that
        // follows is cut. substr accepts a shorter text and returns it whole.
        page += row({html_escape(results::local_time_text(r.started_ms).substr(0, 19)),
                     html_escape(r.station), html_escape(r.unit_serial), html_escape(r.name),
                     html_escape(results::product_text(r)), outcome_cell(r.outcome),
                     html_escape(reason), html_escape(r.operator_name), html_escape(r.work_order),
                     std::to_string(r.retest)});
        // The shift binds tighter than the comparison, so the bound is 65536 bytes. Writing out at
        // that size keeps memory use even when the list of tests is long.
        if (page.size() > 1 << 16) {
            out << page;
            page.clear();
        }
    }
    // Writes what is left in the buffer, which may be nothing after a flush on the last row, and
    // closes the table opened with the first piece.
    out << page << "</table></body></html>\n";
}
