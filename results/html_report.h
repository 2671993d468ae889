// The station or line report for people: one HTML file that needs nothing else (no script, no
// style sheet or font from anywhere, its charts drawn here as inline SVG), with the yield per
// day and per hour, the Pareto of failure reasons, the report rate and chatter of each product,
// the retests and the table of units.
#pragma once

#include "results/unit_record.h"

#include <ostream>
#include <string>
#include <vector>

struct report_scope {
    std::string source;       // the file or server the records came from
    std::string filters;      // "since 2026-12-01, station A3", or empty
    std::int64_t made_ms = 0; // when the report was written
    bool chinese = false;     // the report's words in Chinese
};

// At most this many units are listed one by one (the latest); the figures count them all.
inline constexpr std::size_t report_table_rows = 5000;

// `records` oldest first.
void write_html_report(const std::vector<unit_record>& records, const report_scope& scope,
                       std::ostream& out);

// Text as HTML: & < > " ' escaped.
std::string html_escape(std::string_view text);
