// The station or line report for people: one HTML file that needs nothing else (no script, no
// style sheet or font from anywhere, its charts drawn here as inline SVG). It answers what a
// quality engineer asks: is the yield falling (first-pass and final yield per day and hour,
// each station's run chart), which cause drives it (the Pareto), which station, product or
// jig, is the process capable against the plan's limits (Cp, Cpk, run rules), can the jig
// judge those limits (the gauge studies), and the retests and latest units.
#pragma once

#include "results/report_figures.h"
#include "results/unit_record.h"

#include <ostream>
#include <string>
#include <vector>

struct report_scope {
    std::string source;       // the file or server the records came from
    std::string filters;      // "since 2026-12-01, station A3", or empty
    std::int64_t made_ms = 0; // when the report was written
    int language_id = 1033;   // the report's language: a Windows language identifier
};

// At most this many units are listed one by one (the latest); the figures count them all.
inline constexpr std::size_t report_table_rows = 5000;

void write_html_report(const results::report_figures& figures, const report_scope& scope,
                       std::ostream& out);
// The same from records in memory, oldest first.
void write_html_report(const std::vector<unit_record>& records, const report_scope& scope,
                       std::ostream& out);

// Text as HTML: & < > " ' escaped.
std::string html_escape(std::string_view text);
