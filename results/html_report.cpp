#include "results/html_report.h"

#include "results/finding_text.h"
#include "results/results_report.h"
#include "results/station_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

constexpr const char* pass_colour = "#2e9d48";
constexpr const char* fail_colour = "#d23a32";
constexpr const char* other_colour = "#e0a020";
constexpr const char* bar_colour = "#3a6fb0";

std::string number(double v, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// A bar chart: one group of stacked bars per label, each bar as tall as its value.
struct bar_series {
    std::string name, colour;
    std::vector<int> values;
};

std::string bar_chart(const std::string& id, const std::vector<std::string>& labels,
                      const std::vector<bar_series>& series, const std::string& axis_title) {
    const int width = 760, height = 260, left = 48, bottom = 44, top = 16;
    int highest = 1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        int sum = 0;
        for (const bar_series& s : series)
            sum += s.values[i];
        highest = std::max(highest, sum);
    }
    const double plot_h = height - bottom - top;
    const double slot = labels.empty() ? 1.0 : double(width - left - 8) / double(labels.size());
    std::string out = "<svg id=\"" + id + "\" role=\"img\" viewBox=\"0 0 " + std::to_string(width) +
                      " " + std::to_string(height) + "\" width=\"" + std::to_string(width) +
                      "\" height=\"" + std::to_string(height) + "\">";
    // The value axis: grid lines at round steps.
    const double raw_step = highest / 4.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(1.0, raw_step))));
    const double step = std::max(1.0, std::ceil(raw_step / magnitude) * magnitude);
    for (double v = 0; v <= highest + 0.001; v += step) {
        const double y = top + plot_h - v / highest * plot_h;
        out += "<line x1=\"" + std::to_string(left) + "\" x2=\"" + std::to_string(width) +
               "\" y1=\"" + number(y) + "\" y2=\"" + number(y) + "\" class=\"grid\"/>";
        out += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + number(y + 4) +
               "\" class=\"tick\" text-anchor=\"end\">" + number(v, 0) + "</text>";
    }
    out += "<text x=\"12\" y=\"" + std::to_string(top + static_cast<int>(plot_h) / 2) +
           "\" class=\"tick\" transform=\"rotate(-90 12 " +
           std::to_string(top + static_cast<int>(plot_h) / 2) + ")\" text-anchor=\"middle\">" +
           html_escape(axis_title) + "</text>";
    const std::size_t label_every = std::max<std::size_t>(1, labels.size() / 16);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const double x = left + slot * double(i) + slot * 0.15;
        double y = top + plot_h;
        for (const bar_series& s : series) {
            const double h = s.values[i] / double(highest) * plot_h;
            y -= h;
            if (s.values[i] > 0)
                out += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" +
                       number(slot * 0.7) + "\" height=\"" + number(h) + "\" fill=\"" + s.colour +
                       "\"><title>" +
                       html_escape(labels[i] + ": " + s.name + " " + std::to_string(s.values[i])) +
                       "</title></rect>";
        }
        if (i % label_every == 0)
            out += "<text x=\"" + number(x + slot * 0.35) + "\" y=\"" +
                   std::to_string(height - bottom + 16) +
                   "\" class=\"tick\" text-anchor=\"middle\">" + html_escape(labels[i]) + "</text>";
    }
    out += "<line x1=\"" + std::to_string(left) + "\" x2=\"" + std::to_string(width) + "\" y1=\"" +
           number(top + plot_h) + "\" y2=\"" + number(top + plot_h) + "\" class=\"axis\"/>";
    for (std::size_t k = 0; k < series.size() && series.size() > 1; ++k)
        out += "<rect x=\"" + std::to_string(left + 110 * static_cast<int>(k)) + "\" y=\"" +
               std::to_string(height - 14) + "\" width=\"10\" height=\"10\" fill=\"" +
               series[k].colour + "\"/><text x=\"" +
               std::to_string(left + 14 + 110 * static_cast<int>(k)) + "\" y=\"" +
               std::to_string(height - 5) + "\" class=\"tick\">" + html_escape(series[k].name) +
               "</text>";
    return out + "</svg>";
}

// Values into at most `bins` equal bins from the smallest to the largest, as labels (each bin's
// lowest value) and counts.
// In 64 bits: figures a record may hold run to the ends of 32, and so do their sums.
void histogram(const std::vector<std::int64_t>& values, int bins, std::vector<std::string>& labels,
               std::vector<int>& counts) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const std::int64_t lowest = values.empty() ? 0 : *low, highest = values.empty() ? 0 : *high;
    const std::int64_t width = std::max<std::int64_t>(1, (highest - lowest + bins) / bins);
    bins = static_cast<int>(std::min<std::int64_t>(bins, (highest - lowest) / width + 1));
    labels.clear();
    counts.assign(static_cast<std::size_t>(bins), 0);
    for (int b = 0; b < bins; ++b)
        labels.push_back(std::to_string(lowest + b * width));
    for (const std::int64_t v : values)
        ++counts[static_cast<std::size_t>(
            std::clamp<std::int64_t>((v - lowest) / width, 0, bins - 1))];
}

std::string row(std::initializer_list<std::string> cells, const char* tag = "td") {
    std::string out = "<tr>";
    for (const std::string& c : cells)
        out += std::string("<") + tag + ">" + c + "</" + tag + ">";
    return out + "</tr>";
}

std::string outcome_cell(unit_outcome o) {
    return std::string("<span class=\"o ") + outcome_name(o) + "\">" + outcome_name(o) + "</span>";
}

const char* style =
    "body{font:14px/1.4 sans-serif;margin:24px;color:#222;background:#fff}"
    "h1{font-size:22px}h2{font-size:18px;margin-top:28px;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse;margin:8px 0}td,th{border:1px solid #ccc;padding:3px 8px;"
    "text-align:left;vertical-align:top}th{background:#f0f0f0}"
    ".figures td{font-size:18px}.grid{stroke:#ddd}.axis{stroke:#444}"
    ".tick{font:11px sans-serif;fill:#444}.o{font-weight:bold}.PASS{color:#2e9d48}"
    ".FAIL,.ERROR{color:#d23a32}.ABORTED{color:#b07800}.note{color:#666}";

} // namespace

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
    outcome_counts total;
    std::map<std::string, outcome_counts> days;
    std::array<int, 24> hours{};
    std::map<std::string, std::vector<std::int64_t>> rates, chatter;
    int retests = 0;
    for (const unit_record& r : records) {
        ++total[r.outcome];
        ++days[results::local_day_text(r.started_ms)][r.outcome];
        const std::string at = results::local_time_text(r.started_ms);
        ++hours[static_cast<std::size_t>(std::clamp(std::atoi(at.substr(11, 2).c_str()), 0, 23))];
        const std::string product = results::product_text(r);
        if (r.figures.peak_rate > 0)
            rates[product].push_back(r.figures.peak_rate);
        chatter[product].push_back(std::int64_t{r.figures.button_chatter} + r.figures.key_chatter +
                                   r.figures.wheel_bounces);
        retests += r.retest > 0 ? 1 : 0;
    }
    const yield_figures y = yields_of(records);
    const auto P = [&](const char* zh, const char* en) {
        return std::string(scope.chinese ? zh : en);
    };
    const std::string units = P("件數", "units");

    std::string page = std::string("<!DOCTYPE html><html lang=\"") +
                       (scope.chinese ? "zh-Hant" : "en") +
                       "\"><head><meta charset=\"utf-8\">"
                       // Nothing may be fetched or run: the file is the whole report.
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                       "'none'; style-src 'unsafe-inline'\">"
                       "<title>testap " +
                       P("測試結果", "results") + "</title><style>";
    page += style;
    page += "</style></head><body><h1>testap " + P("測試結果", "results") +
            "</h1><p class=\"note\">" + html_escape(scope.source) +
            (scope.filters.empty() ? "" : " &middot; " + html_escape(scope.filters)) +
            " &middot; " + P("寫於 ", "written ") +
            html_escape(results::local_time_text(scope.made_ms)) + "</p>";

    page += "<table class=\"figures\">" + row({P("件數", "units"), "PASS", "FAIL", "ERROR",
                                               "ABORTED", P("首次通過率", "first-pass yield"),
                                               P("最終良率", "final yield"), P("重測", "retests")},
                                              "th");
    page += "<tr><td id=\"units\">" + std::to_string(total.total()) + "</td><td id=\"pass\">" +
            std::to_string(total[unit_outcome::pass]) + "</td><td id=\"fail\">" +
            std::to_string(total[unit_outcome::fail]) + "</td><td id=\"error\">" +
            std::to_string(total[unit_outcome::error]) + "</td><td id=\"aborted\">" +
            std::to_string(total[unit_outcome::aborted]) + "</td><td id=\"first-pass\">" +
            y.first_pass_text() + "</td><td id=\"final\">" + y.final_text() +
            "</td><td id=\"retests\">" + std::to_string(retests) + "</td></tr></table>";

    std::vector<std::string> day_labels;
    bar_series passed{"PASS", pass_colour, {}}, failed{"FAIL", fail_colour, {}},
        other{P("ERROR 或 ABORTED", "ERROR or ABORTED"), other_colour, {}};
    for (const auto& [day, c] : days) {
        day_labels.push_back(day.substr(5));
        passed.values.push_back(c[unit_outcome::pass]);
        failed.values.push_back(c[unit_outcome::fail]);
        other.values.push_back(c[unit_outcome::error] + c[unit_outcome::aborted]);
    }
    page += P("<h2>每日件數</h2>", "<h2>Units per day</h2>") +
            bar_chart("per-day", day_labels, {passed, failed, other}, units);
    std::vector<std::string> hour_labels;
    for (int h = 0; h < 24; ++h)
        hour_labels.push_back(std::to_string(h));
    page += P("<h2>每小時件數</h2>", "<h2>Units per hour of the day</h2>") +
            bar_chart("per-hour", hour_labels,
                      {{units, bar_colour, std::vector<int>(hours.begin(), hours.end())}}, units);

    page += P("<h2>不合格原因</h2>", "<h2>Failure reasons</h2>");
    const auto ranked = results::ranked_findings(records);
    if (ranked.empty()) {
        page += P("<p>沒有不合格的件。</p>", "<p>No unit failed.</p>");
    } else {
        int all = 0;
        for (const auto& [reason, n] : ranked)
            all += n;
        std::vector<std::string> labels;
        std::vector<int> counts;
        for (std::size_t i = 0; i < ranked.size() && i < 12; ++i) {
            labels.push_back(std::to_string(i + 1));
            counts.push_back(ranked[i].second);
        }
        page += bar_chart("pareto", labels, {{units, fail_colour, counts}}, units);
        page += "<table id=\"reasons\">" +
                row({"#", P("原因", "reason"), units, P("累計", "cumulative")}, "th");
        int so_far = 0;
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            so_far += ranked[i].second;
            page += row({std::to_string(i + 1),
                         html_escape(finding_title(ranked[i].first, scope.chinese)),
                         std::to_string(ranked[i].second), number(100.0 * so_far / all) + "%"});
        }
        page += "</table>";
    }

    page += P("<h2>各產品的回報率與連擊</h2>", "<h2>Report rate and chatter per product</h2>");
    for (const auto& [product, values] : chatter) {
        std::vector<std::string> labels;
        std::vector<int> counts;
        page += "<h3>" + html_escape(product) + "</h3>";
        if (const auto r = rates.find(product); r != rates.end()) {
            histogram(r->second, 12, labels, counts);
            page += P("<p>最高回報率（次/秒），每區間件數</p>",
                      "<p>peak report rate (reports/s), units per bin</p>") +
                    bar_chart("rate-" + product, labels, {{units, bar_colour, counts}}, units);
        }
        histogram(values, 6, labels, counts);
        page += P("<p>每件的連擊與滾輪回彈，每區間件數</p>",
                  "<p>chatter and wheel bounces per unit, units per bin</p>") +
                bar_chart("chatter-" + product, labels, {{units, fail_colour, counts}}, units);
    }

    page += P("<h2>重測</h2>", "<h2>Retests</h2>");
    std::map<std::string, std::vector<const unit_record*>> by_serial;
    for (const unit_record& r : records)
        if (!r.unit_serial.empty())
            by_serial[r.unit_serial].push_back(&r);
    std::string retest_rows;
    for (const auto& [serial, tests] : by_serial) {
        if (tests.size() < 2 && tests.front()->retest == 0)
            continue;
        std::string outcomes;
        for (const unit_record* t : tests)
            outcomes += (outcomes.empty() ? "" : " → ") + outcome_cell(t->outcome);
        retest_rows += row({html_escape(serial), std::to_string(tests.size()), outcomes});
    }
    page += retest_rows.empty()
                ? P("<p>沒有測試兩次的件。</p>", "<p>No unit was tested twice.</p>")
                : "<table id=\"retest-table\">" +
                      row({P("序號", "serial"), P("本報告中的測試次數", "tests here"),
                           P("結果（由舊至新）", "outcomes, oldest first")},
                          "th") +
                      retest_rows + "</table>";

    page += P("<h2>各件</h2>", "<h2>Units</h2>");
    const std::size_t first =
        records.size() > report_table_rows ? records.size() - report_table_rows : 0;
    const std::string shown = std::to_string(report_table_rows),
                      all = std::to_string(records.size());
    if (first > 0)
        page += "<p class=\"note\">" +
                (scope.chinese ? "最新 " + shown + " 件（共 " + all + " 件）；匯出檔含全部。"
                               : "The latest " + shown + " of " + all +
                                     " units; the export holds them all.") +
                "</p>";
    out << page;
    page =
        "<table id=\"unit-table\">" +
        row({P("開始", "started"), P("工作站", "station"), P("序號", "serial"), P("裝置", "device"),
             P("產品", "product"), P("結果", "outcome"), P("首要原因", "first reason"),
             P("作業員", "operator"), P("工單", "work order"), P("重測", "retest")},
            "th");
    for (std::size_t i = records.size(); i > first; --i) {
        const unit_record& r = records[i - 1];
        const std::string reason = findings_text(r.findings, scope.chinese, 1);
        page += row({html_escape(results::local_time_text(r.started_ms).substr(0, 19)),
                     html_escape(r.station), html_escape(r.unit_serial), html_escape(r.name),
                     html_escape(results::product_text(r)), outcome_cell(r.outcome),
                     html_escape(reason), html_escape(r.operator_name), html_escape(r.work_order),
                     std::to_string(r.retest)});
        if (page.size() > 1 << 16) {
            out << page;
            page.clear();
        }
    }
    out << page << "</table></body></html>\n";
}
