// `testap --results-export FILE.csv [--since DATE]` and `testap --results-summary`: the
// station's unit records, from its SQLite file, for other programs and for people.
#pragma once

#include <optional>
#include <string>

struct results_options {
    std::optional<std::string> export_csv; // "-" writes to standard output
    std::optional<std::string> since;      // YYYY-MM-DD, local time
    bool summary = false;
    bool include_recordings = false; // units replayed from recordings count too
    std::string exe_dir;             // where testap.ini is
};

// Where an export may go: a new name or a regular file (written beside and renamed over it; a
// link is followed to its file), a FIFO or a terminal (written straight into), or nothing else
// (a folder, a device): `target` holds the file to write, or why not.
enum class export_target { file, stream, refused };
export_target export_target_kind(const std::string& path, std::string& target);

// The station's results file: testap.ini [results] file, or the user's data folder.
std::string results_file(const std::string& exe_dir);

// Exit codes: 0 done, 1 no readable results file or the CSV cannot be written, 2 bad date.
int run_results_command(const results_options& options);
