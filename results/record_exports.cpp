/*
 * Writes unit records as CSV and as JSON Lines, and report figures as a plain-text summary, and
 * converts between milliseconds and local dates. Both record exports put the local start and end
 * times first and then walk the shared column table, so a column added there appears in both. The
 * line writers keep no state between calls, so records can be streamed one at a time; for CSV the
 * header has to be written once before them. The summary of a list of records first builds a
 * report and then prints it through the same code as a ready one.
 */
#include "results/record_exports.h"

#include "common/strings.h"
#include "platform/system.h"
#include "results/finding_text.h"
#include "results/record_columns.h"
#include "results/report_figures.h"
#include "results/station_log.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>

namespace results {

namespace {

// What a spreadsheet takes for the start of a formula: = + - @, a tab or a return, and the
// full-width ＝ ＋ － ＠ that some spreadsheets read as their ASCII forms.
bool starts_like_formula(std::string_view s) {
    if (s.empty())
        return false;
    // Only the first character counts: "-5" and "=A1" match, "a=1" does not.
    if (std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos)
        return true;
    // Compared as whole three-byte sequences, since other full-width characters begin with the
    // same bytes.
    for (const std::string_view wide :
         {"\xEF\xBC\x9D", "\xEF\xBC\x8B", "\xEF\xBC\x8D", "\xEF\xBC\xA0"})
        if (s.starts_with(wide))
            return true;
    return false;
}

// The order matters: clean, then mark, then quote. The formula test has to see the text as it will
// be written, and the apostrophe has to end up inside the quotes: =A1;B becomes "'=A1;B".
std::string csv_cell(std::string s, bool outside_text) {
    // No escape sequence reaches a terminal the export is shown on, nor a spreadsheet.
    s = printable_text(s, "\t\r\n");
    // Text such as -5 gets the apostrophe as well. Integer columns do not pass through here, so a
    // negative number stays a number.
    if (outside_text && starts_like_formula(s))
        s.insert(s.begin(), '\'');
    // A semicolon and a tab are quoted too: an import that splits at either keeps the cell
    // whole, so no part of it can start a formula of its own.
    if (s.find_first_of(",;\t\"\r\n") == std::string::npos)
        return s;
    // A quote inside a quoted cell is doubled, so a"b is written as "a""b".
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

} // namespace

// Relies on local_time_text starting with the date as YYYY-MM-DD, which is ten characters.
std::string local_day_text(std::int64_t ms) {
    return local_time_text(ms).substr(0, 10);
}

std::string local_time_text(std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm local = platform::local_time(t);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // The offset, such as +0200, tells apart the two passes through the same hour when the clocks
    // go back.
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &local);
    // Adding 1000 and dropping the first digit keeps the leading zeros: 7 ms gives 1007 and then
    // "007".
    return std::string(text, n) + "." + std::to_string(1000 + ms % 1000).substr(1) + zone;
}

// Gives the first moment of that day in the machine's time zone, or nothing when the text is not a
// real date written as YYYY-MM-DD.
std::optional<std::int64_t> local_date_ms(std::string_view date) {
    int y = 0, m = 0, d = 0;
    if (date.size() != 10 || date[4] != '-' || date[7] != '-')
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t len, int& out) {
        const auto r = std::from_chars(date.data() + at, date.data() + at + len, out);
        // The number has to fill its whole width: "1x" stops after one digit and is refused, and
        // so is " 5", as from_chars skips no spaces.
        return r.ec == std::errc() && r.ptr == date.data() + at + len;
    };
    if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d) || m < 1 || m > 12 || d < 1 ||
        d > 31)
        return std::nullopt;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // Lets mktime work out whether summer time applies on that day; a fixed 0 would put summer
    // dates an hour off where clocks change.
    t.tm_isdst = -1;
    const std::time_t at = std::mktime(&t);
    // mktime normalises `t` in place, so 2023-02-30 becomes 2 March and its day, 2, no longer
    // matches 30. This catches what the plain limit of 31 above lets through.
    if (at == -1 || t.tm_mday != d) // 31 April rolls over: no such day
        return std::nullopt;
    // Widened before the multiplication, which would overflow a 32-bit time_t.
    return static_cast<std::int64_t>(at) * 1000;
}

void write_csv_header(std::ostream& out) {
    out << "started,ended";
    for (const column& c : record_columns())
        out << ',' << c.name;
    out << "\r\n";
}

void write_csv_line(const unit_record& r, std::ostream& out) {
    out << local_time_text(r.started_ms) << ',' << local_time_text(r.ended_ms);
    for (const column& c : record_columns()) {
        const field f = c.get(r);
        out << ',';
        // A NULL matches neither branch and leaves the cell empty, just as empty text does.
        if (const auto* n = std::get_if<std::int64_t>(&f))
            out << *n;
        else if (const auto* t = std::get_if<std::string>(&f))
            out << csv_cell(*t, true);
    }
    out << "\r\n";
}

void write_csv(const std::vector<unit_record>& records, std::ostream& out) {
    write_csv_header(out);
    for (const unit_record& r : records)
        write_csv_line(r, out);
}

std::string product_text(const unit_record& r) {
    return product_text(r.vendor, r.product);
}

namespace {

// One table of tests by outcome with both yields, a line per group.
std::string yield_table(const char* group_title,
                        const std::map<std::string, group_counts>& groups) {
    // A name longer than its 12 columns is not cut to fit but pushes the rest of its row to the
    // right.
    char line[256];
    std::snprintf(line, sizeof line,
                  "%-12s  tested  passed  failed   error aborted  first-pass  final   units\n",
                  group_title);
    std::string out = line;
    for (const auto& [name, g] : groups) {
        const yield_figures y = g.yields();
        // The dash of a yield with nothing to measure is three bytes for one column.
        const std::string first = y.first_pass_text(), last = y.final_text();
        // printf pads by bytes, so a three-byte dash gets a width of 12: nine spaces and one
        // visible column make the 10 that the other texts fill. The final yield does the same with
        // 8 for 6.
        std::snprintf(line, sizeof line, "%-12s  %6d  %6d  %6d  %6d  %6d  %*s  %*s  %6d\n",
                      name.c_str(), g.counts.total(), g.counts[unit_outcome::pass],
                      g.counts[unit_outcome::fail], g.counts[unit_outcome::error],
                      g.counts[unit_outcome::aborted], first.size() == 3 ? 12 : 10, first.c_str(),
                      last.size() == 3 ? 8 : 6, last.c_str(), g.units);
        out += line;
    }
    return out;
}

// The 0 formatted for an absent value is thrown away, and a dash is returned instead.
std::string index_text(const std::optional<double>& v) {
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", v.value_or(0));
    return v ? std::string(t) : std::string("-");
}

} // namespace

std::string summary_text(const report_figures& f) {
    // Gauge studies alone are enough for a summary; the yield tables then show just their
    // headings.
    if (f.total.counts.total() == 0 && f.gauge.empty())
        return "(no units)\n";
    // First-pass yield: of the units' first tests, the share that passed; final yield: of the
    // units (by serial), the share whose latest test passed.
    std::string out = yield_table("day", f.per_day);
    out += "\n" + yield_table("product", f.per_product);
    out += "\n" + yield_table("station", f.per_station);
    if (!f.causes.empty())
        out += "\nmost frequent failure reasons\n";
    char line[256];
    // Takes the first ten causes in the order the report lists them, without sorting here.
    for (std::size_t i = 0; i < f.causes.size() && i < 10; ++i) {
        std::snprintf(line, sizeof line, "%6d  ", f.causes[i].second);
        out += line + finding_title(f.causes[i].first, texts::english()) + "\n";
    }
    if (!f.capability.empty())
        out += "\nprocess capability\n";
    for (const value_capability& c : f.capability) {
        std::snprintf(line, sizeof line, "%-12s  %-10s  n %lld  mean %.1f  sd %.2f  ",
                      measured_value_name(c.value), c.product.c_str(),
                      static_cast<long long>(c.all.n), c.all.mean, c.all.sd());
        // The parentheses build a std::string first, since a char array and a literal cannot be
        // added. Text of open length is appended this way, outside the fixed buffer.
        out += line + ("Cp " + index_text(c.indices.cp) + "  Cpk " + index_text(c.indices.cpk)) +
               (c.signals.empty() ? "" : "  run rules broken " + std::to_string(c.signals.size())) +
               "\n";
    }
    if (!f.gauge.empty())
        out += "\ngauge studies\n";
    for (const gauge_study& g : f.gauge) {
        std::snprintf(line, sizeof line, "%-12s  %-10s  %-10s  runs %lld  mean %.1f  sd %.2f  ",
                      g.jig.c_str(), g.station.c_str(), g.product.c_str(),
                      static_cast<long long>(g.cpi.n), g.cpi.mean, g.cpi.sd());
        out +=
            line + ("Cg " + index_text(g.indices.cp) + "  Cgk " + index_text(g.indices.cpk)) + "\n";
    }
    return out;
}

std::string summary_text(const std::vector<unit_record>& records) {
    report_request request;
    request.filter.include_recordings = true;
    request.latest = 0;
    return summary_text(report_of(records, request));
}

void write_jsonl_line(const unit_record& r, std::ostream& out) {
    std::string line = "{\"started\":" + json_string(local_time_text(r.started_ms)) +
                       ",\"ended\":" + json_string(local_time_text(r.ended_ms));
    for (const column& c : record_columns()) {
        line += ",\"" + std::string(c.name) + "\":";
        const std::string_view name = c.name;
        const field f = c.get(r);
        // The getters of these columns return finished JSON, which is put in as it is so that a
        // reader gets nested values. A column not named here goes out as a quoted string.
        const bool json =
            name == "items" || name == "switch_faults" || name == "marginal" || name == "sensor";
        // An unmeasured sensor is NULL, so it fails this test and ends as null below.
        if (json && std::holds_alternative<std::string>(f))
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

void write_jsonl(const std::vector<unit_record>& records, std::ostream& out) {
    for (const unit_record& r : records)
        write_jsonl_line(r, out);
}

} // namespace results
