#include "results/results_report.h"

#include "common/strings.h"
#include "platform/system.h"
#include "results/finding_text.h"
#include "results/record_columns.h"
#include "results/station_log.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

namespace results {

namespace {

// What a spreadsheet takes for the start of a formula: = + - @, a tab or a return, and the
// full-width ＝ ＋ － ＠ that some spreadsheets read as their ASCII forms.
bool starts_like_formula(std::string_view s) {
    if (s.empty())
        return false;
    if (std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos)
        return true;
    for (const std::string_view wide :
         {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0"})
        if (s.starts_with(wide))
            return true;
    return false;
}

std::string csv_cell(std::string s, bool outside_text) {
    // No escape sequence reaches a terminal the export is shown on, nor a spreadsheet.
    s = printable_text(s, "\t\r\n");
    if (outside_text && starts_like_formula(s))
        s.insert(s.begin(), '\'');
    // A semicolon and a tab are quoted too: an import that splits at either keeps the cell
    // whole, so no part of it can start a formula of its own.
    if (s.find_first_of(",;\t\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

} // namespace

std::string local_day_text(std::int64_t ms) {
    return local_time_text(ms).substr(0, 10);
}

std::string local_time_text(std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm local = platform::local_time(t);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &local);
    return std::string(text, n) + "." + std::to_string(1000 + ms % 1000).substr(1) + zone;
}

std::optional<std::int64_t> local_date_ms(std::string_view date) {
    int y = 0, m = 0, d = 0;
    if (date.size() != 10 || date[4] != '-' || date[7] != '-')
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t len, int& out) {
        const auto r = std::from_chars(date.data() + at, date.data() + at + len, out);
        return r.ec == std::errc() && r.ptr == date.data() + at + len;
    };
    if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d) || m < 1 || m > 12 || d < 1 ||
        d > 31)
        return std::nullopt;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_isdst = -1;
    const std::time_t at = std::mktime(&t);
    if (at == -1 || t.tm_mday != d) // 31 April rolls over: no such day
        return std::nullopt;
    return static_cast<std::int64_t>(at) * 1000;
}

void write_csv(const std::vector<unit_record>& records, std::ostream& out) {
    const std::span<const column> columns = record_columns();
    out << "started,ended";
    for (const column& c : columns)
        out << ',' << c.name;
    out << "\r\n";
    for (const unit_record& r : records) {
        out << local_time_text(r.started_ms) << ',' << local_time_text(r.ended_ms);
        for (const column& c : columns) {
            const field f = c.get(r);
            out << ',';
            if (const auto* n = std::get_if<std::int64_t>(&f))
                out << *n;
            else if (const auto* t = std::get_if<std::string>(&f))
                out << csv_cell(*t, true);
        }
        out << "\r\n";
    }
}

std::vector<std::pair<finding, int>> ranked_findings(const std::vector<unit_record>& records) {
    std::vector<std::pair<finding, int>> ranked;
    std::map<std::pair<finding_kind, std::string>, std::size_t> place;
    for (const unit_record& r : records) {
        std::set<std::size_t> counted; // a cause once per unit, however often it was found
        for (const finding& f : r.findings) {
            const auto key =
                std::pair(f.kind, f.kind == finding_kind::recorded_reason ? f.detail : f.subject);
            auto [at, fresh] = place.try_emplace(key, ranked.size());
            if (fresh)
                ranked.push_back({f, 0});
            if (counted.insert(at->second).second)
                ++ranked[at->second].second;
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return ranked;
}

std::string product_text(const unit_record& r) {
    if (r.vendor < 0 || r.product < 0)
        return "unknown";
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", r.vendor & 0xFFFF, r.product & 0xFFFF);
    return text;
}

namespace {

// One table of units by outcome with both yields, a line per group.
std::string yield_table(const char* group_title,
                        const std::map<std::string, std::vector<unit_record>>& groups) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%-12s  tested  passed  failed   error aborted  first-pass  final\n",
                  group_title);
    std::string out = line;
    for (const auto& [name, records] : groups) {
        outcome_counts c;
        for (const unit_record& r : records)
            ++c[r.outcome];
        const yield_figures y = yields_of(records);
        // The dash of a yield with nothing to measure is three bytes for one column.
        const std::string first = y.first_pass_text(), last = y.final_text();
        std::snprintf(line, sizeof line, "%-12s  %6d  %6d  %6d  %6d  %6d  %*s  %*s\n", name.c_str(),
                      c.total(), c[unit_outcome::pass], c[unit_outcome::fail],
                      c[unit_outcome::error], c[unit_outcome::aborted], first.size() == 3 ? 12 : 10,
                      first.c_str(), last.size() == 3 ? 8 : 6, last.c_str());
        out += line;
    }
    return out;
}

} // namespace

std::string summary_text(const std::vector<unit_record>& records) {
    if (records.empty())
        return "(no units)\n";
    std::map<std::string, std::vector<unit_record>> days, products, stations;
    for (const unit_record& r : records) {
        days[local_day_text(r.started_ms)].push_back(r);
        products[product_text(r)].push_back(r);
        stations[r.station].push_back(r);
    }
    // First-pass yield: of the units' first tests, the share that passed; final yield: of the
    // units (by serial), the share whose latest test passed.
    std::string out = yield_table("day", days);
    out += "\n" + yield_table("product", products);
    out += "\n" + yield_table("station", stations);
    const auto ranked = ranked_findings(records);
    if (!ranked.empty())
        out += "\nmost frequent failure reasons\n";
    char line[32];
    for (std::size_t i = 0; i < ranked.size() && i < 10; ++i) {
        std::snprintf(line, sizeof line, "%6d  ", ranked[i].second);
        out += line + finding_title(ranked[i].first, false) + "\n";
    }
    return out;
}

void write_jsonl(const std::vector<unit_record>& records, std::ostream& out) {
    const std::span<const column> columns = record_columns();
    std::string line;
    for (const unit_record& r : records) {
        line = "{\"started\":" + json_string(local_time_text(r.started_ms)) +
               ",\"ended\":" + json_string(local_time_text(r.ended_ms));
        for (const column& c : columns) {
            line += ",\"" + std::string(c.name) + "\":";
            const std::string_view name = c.name;
            const field f = c.get(r);
            if (name == "items" || name == "switch_faults")
                line += std::get<std::string>(f); // JSON already
            else if (const auto* n = std::get_if<std::int64_t>(&f))
                line += std::to_string(*n);
            else if (const auto* t = std::get_if<std::string>(&f))
                append_json_string(line, *t);
            else
                line += "null";
        }
        out << line << "}\n";
    }
}

} // namespace results
