// `testap --results-export FILE`, `--results-summary` and `--results-report FILE.html`: the unit
// records of the station's SQLite file or of the line's server, for other programs and for
// people.
#pragma once

#include "config/settings_files.h"

#include <optional>
#include <string>

struct results_options {
    std::optional<std::string> export_path; // "-" writes to standard output
    std::optional<std::string> format;      // "csv" or "jsonl"; else by the file's name
    std::optional<std::string> report_path; // the HTML report
    bool summary = false;
    // Which records: days in local time (YYYY-MM-DD, both included), a station, a product.
    std::optional<std::string> since, until, station, product;
    bool include_recordings = false; // units replayed from recordings count too
    std::string server_url;          // read the line's server instead of the station's file
    settings_files settings;         // where testap.ini is
    int language_id = 1033;          // the report's language (--lang, else the user's)
    bool any() const { return export_path || report_path || summary; }
};

// The station's results file: testap.ini [results] file, or the user's data folder.
std::string results_file(const settings_files& settings);

// Exit codes: 0 done, 1 no readable records or an output cannot be written, 2 a bad filter.
int run_results_command(const results_options& options);
