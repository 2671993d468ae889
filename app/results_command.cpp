/*
 * Answers a command-line request about stored unit records: a summary on standard output, an
 * export as CSV or JSON lines, an HTML report, or several of these in one run. The options become
 * a filter first, so a bad value is refused before a database is opened. The records come from the
 * station's file or from a server behind one query interface. Summary and report share figures
 * gathered once, while the export reads the records one by one. Export and report files go through
 * the same output routine.
 */
#include "app/results_command.h"
#include "platform/utf8_path.h"

#include "app/quor_dlg.h"
#include "app/station_config.h"
#include "common/strings.h"
#include "config/ini_file.h"
#include "features/line/plan_limits.h"
#include "platform/output_file.h"
#include "platform/system.h"
#include "results/html_report.h"
#include "results/postgres_store.h"
#include "results/record_exports.h"
#include "results/sqlite_store.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

std::string results_file(const settings_files& settings) {
    std::vector<std::string> ignored; // the window and --analyze say what is wrong with it
    const std::string path = settings.find("testap.ini");
    const std::string configured = results_file_setting(load_settings(path, ignored), path);
    return configured.empty() ? results::default_results_path() : configured;
}

namespace {

using results::record_filter;

// The filter from the options; false (named on standard error) on a value that is none.
bool read_filter(const results_options& o, record_filter& f) {
    // An option that was not given counts as success and leaves the filter's own bound untouched.
    const auto day = [](const std::optional<std::string>& text, const char* option,
                        std::int64_t& out, bool day_after) {
        if (!text)
            return true;
        const auto date = results::local_date_ms(*text);
        if (!date) {
            std::fprintf(stderr, "testap: %s needs a date as YYYY-MM-DD, not '%s'\n", option,
                         text->c_str());
            return false;
        }
        // The date stands for its local midnight. For --until, 36 hours more lands near the middle
        // of the next day, at 11:00, 12:00 or 13:00 as the day has 25, 24 or 23 hours, so the
        // first ten characters of the text are the next date whatever the clock change.
        out = *date;
        if (day_after) {
            // The next local midnight: a day is not always 24 hours.
            const auto next = results::local_date_ms(
                results::local_day_text(*date + 36 * 3600 * 1000LL).substr(0, 10));
            out = next ? *next : *date + 24 * 3600 * 1000LL;
        }
        return true;
    };
    // A bad --since ends the check at once, so a bad --until beside it is not reported in the same
    // run.
    if (!day(o.since, "--since", f.since_ms, false) || !day(o.until, "--until", f.until_ms, true))
        return false;
    f.station = o.station;
    f.include_recordings = o.include_recordings;
    if (o.product) {
        unsigned v = 0, p = 0;
        char tail = 0;
        // The length and the scan work together. "046d:c077" gives 0x046d (1133) and 0xc077
        // (49271). "46d:c077" would scan but has only 8 characters, and "046d:c07z" has 9 but
        // leaves the z for tail, which makes the result 3 instead of 2.
        if (o.product->size() != 9 ||
            std::sscanf(o.product->c_str(), "%4x:%4x%c", &v, &p, &tail) != 2) {
            std::fprintf(stderr,
                         "testap: --product needs vendor:product in hex (046d:c077), not "
                         "'%s'\n",
                         o.product->c_str());
            return false;
        }
        f.vendor = static_cast<int>(v);
        f.product = static_cast<int>(p);
    }
    return true;
}

// Puts the filter in words for the report, with the values as typed: --since 2024-05-01 and
// --station A give "since 2024-05-01, station A". Without options the text is empty.
std::string filter_text(const results_options& o) {
    std::string out;
    const auto add = [&](const char* what, const std::optional<std::string>& v) {
        if (v)
            out += (out.empty() ? "" : ", ") + std::string(what) + " " + *v;
    };
    add("since", o.since);
    add("until", o.until);
    add("station", o.station);
    add("product", o.product);
    if (o.include_recordings)
        out += (out.empty() ? "" : ", ") + std::string("recordings included");
    return out;
}

// The station's file, or the line's server with --results; null, said on standard error,
// when neither can be read.
std::unique_ptr<results::record_query> open_records(const results_options& o, std::string& source) {
    std::string error;
    std::unique_ptr<results::record_query> db;
    if (!o.server_url.empty()) {
        // This name goes into error messages and the report, so the server's URL does not appear
        // through it.
        source = "the line's server";
        // A year of a line is millions of records: the server may take a while over them.
        results::server_limits limits;
        limits.answer = std::chrono::minutes(10);
        db = results::postgres_store::connect(o.server_url, error, limits);
        if (!db)
            std::fprintf(stderr, "testap: the results server: %s\n", error.c_str());
    } else {
        source = results_file(o.settings);
        db = results::sqlite_store::open_existing(source, error);
        if (!db)
            std::fprintf(stderr, "testap: %s\n", error.c_str());
    }
    return db;
}

// Writes what `write` makes to `path`, the one checked way every output goes.
// `write` returns false when what it writes cannot be had whole (a database that stops
// answering): the output is then dropped, and a file it would replace stays as it was.
int write_output(const std::string& path, const std::size_t& count,
                 const std::function<bool(std::ostream&)>& write) {
    std::string error;
    const auto file = platform::output_file::open(path, error);
    if (file) {
        bool whole = false;
        {
            // The inner block ends the stream and its buffer before finish is called on the file
            // they write to.
            platform::output_buffer buffer(*file);
            std::ostream out(&buffer);
            whole = write(out);
            out.flush();
        }
        // Nothing is printed here: the caller holds the reason and reports it.
        if (!whole)
            return 1;
        if (file->finish(error)) {
            // count is a reference because the export raises it while write runs; a copy taken at
            // the call would show 0.
            if (path != "-")
                std::fprintf(stderr, "testap: %zu record(s) written to %s\n", count, path.c_str());
            return 0;
        }
    }
    std::fprintf(stderr, "testap: %s\n", error.c_str());
    return 1;
}

// A given format decides alone, and one other than "jsonl" means CSV. Without it the file's ending
// decides in any letter case, so "OUT.JSONL" gives JSON lines. export_path must be set in that
// case.
bool wants_jsonl(const results_options& o) {
    if (o.format)
        return *o.format == "jsonl";
    const std::string name = ascii_lower(*o.export_path);
    return name.ends_with(".jsonl") || name.ends_with(".ndjson");
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every record the filter keeps, oldest first, one at a time.
bool each_record(results::record_query& db, const record_filter& filter,
                 const std::function<void(const unit_record&)>& take, std::string& error) {
    // where_sql fills values while it builds the condition, so it has to run before the query that
    // takes both.
    std::vector<results::field> values;
    const std::string where = filter.where_sql(values);
    bool readable = true;
    const bool asked = db.each_row(
        "SELECT " + results::column_list() + " FROM " + db.units_table() + " WHERE " + where +
            " ORDER BY started_ms, record_id",
        values,
        [&](const results::query_row& row) {
            auto r = results::record_of(row);
            if (!r) {
                // Records before this one have already been passed to take; the false result at
                // the end lets the caller discard them.
                readable = false;
                return false;
            }
            take(*r);
            return true;
        },
        error);
    // Set only when the query itself succeeded, so a database error already in the text is kept.
    if (asked && !readable)
        error = "a record is not one this program wrote";
    return asked && readable;
}

} // namespace

// Returns 2 for a refused option value, 1 when reading or writing fails, and 0 otherwise.
int run_results_command(const results_options& o) {
    record_filter filter;
    if (!read_filter(o, filter))
        return 2;
    std::string source;
    const auto db = open_records(o, source);
    if (!db)
        return 1;
    std::string error;
    results::report_figures figures;
    if (o.summary || o.report_path) {
        // A summary alone asks for 0 table rows; only the report needs them.
        results::report_request request{filter, o.report_path ? report_table_rows : 0,
                                        limits_of_plan_text};
        if (!gather_report(*db, request, figures, error)) {
            std::fprintf(stderr, "testap: %s: %s\n", source.c_str(), error.c_str());
            return 1;
        }
    }
    if (o.summary)
        std::fputs(printable_text(results::summary_text(figures), "\n").c_str(), stdout);
    int code = 0;
    if (o.export_path) {
        const bool jsonl = wants_jsonl(o);
        std::size_t count = 0;
        // Stays true if the output cannot be opened, as the records are then never asked for;
        // write_output has already named that failure, and a second message is avoided.
        bool read = true;
        code = write_output(*o.export_path, count, [&](std::ostream& out) {
            if (!jsonl)
                results::write_csv_header(out);
            read = each_record(
                *db, filter,
                [&](const unit_record& r) {
                    ++count;
                    if (jsonl)
                        results::write_jsonl_line(r, out);
                    else
                        results::write_csv_line(r, out);
                },
                error);
            return read;
        });
        if (!read) {
            std::fprintf(stderr, "testap: %s: %s\n", source.c_str(), error.c_str());
            code = 1;
        }
    }
    // A failed export skips the report and keeps its code. Without an export the code is still 0
    // here.
    if (o.report_path && code == 0) {
        const report_scope scope{source, filter_text(o), now_ms(), o.language_id};
        // The figures are complete by now, so this count is known before writing starts and the
        // writer below has no database read that could fail.
        const auto tests = static_cast<std::size_t>(figures.total.counts.total());
        code = write_output(*o.report_path, tests, [&](std::ostream& out) {
            write_html_report(figures, scope, out);
            return true;
        });
    }
    return code;
}
