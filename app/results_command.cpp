#include "app/results_command.h"
#include "platform/utf8_path.h"

#include "app/quor_dlg.h"
#include "app/station_config.h"
#include "common/strings.h"
#include "config/ini_file.h"
#include "platform/output_file.h"
#include "platform/system.h"
#include "results/html_report.h"
#include "results/postgres_store.h"
#include "results/results_report.h"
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

struct record_filter {
    std::int64_t since_ms = 0, until_ms = INT64_MAX;
    std::optional<std::string> station;
    int vendor = -1, product = -1;
    bool include_recordings = false;

    bool keeps(const unit_record& r) const {
        return r.started_ms >= since_ms && r.started_ms < until_ms &&
               (!station || r.station == *station) && (vendor < 0 || r.vendor == vendor) &&
               (product < 0 || r.product == product) && (include_recordings || !r.from_recording());
    }
};

// The filter from the options; false (named on standard error) on a value that is none.
bool read_filter(const results_options& o, record_filter& f) {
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
        out = *date;
        if (day_after) {
            // The next local midnight: a day is not always 24 hours.
            const auto next = results::local_date_ms(
                results::local_day_text(*date + 36 * 3600 * 1000LL).substr(0, 10));
            out = next ? *next : *date + 24 * 3600 * 1000LL;
        }
        return true;
    };
    if (!day(o.since, "--since", f.since_ms, false) || !day(o.until, "--until", f.until_ms, true))
        return false;
    f.station = o.station;
    f.include_recordings = o.include_recordings;
    if (o.product) {
        unsigned v = 0, p = 0;
        char tail = 0;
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

// The records of the station's file, or of the line's server with --results.
bool read_records(const results_options& o, const record_filter& f, std::string& source,
                  std::vector<unit_record>& out) {
    std::string error;
    std::vector<unit_record> all;
    if (!o.server_url.empty()) {
        source = "the line's server";
        // A year of a line is millions of records: reading them may take a while.
        results::server_limits limits;
        limits.answer = std::chrono::minutes(10);
        const auto server = results::postgres_store::connect(o.server_url, error, limits);
        if (!server || !server->read_all(all, error)) {
            std::fprintf(stderr, "testap: the results server: %s\n", error.c_str());
            return false;
        }
    } else {
        source = results_file(o.settings);
        const auto store = results::sqlite_store::open_existing(source, error);
        if (!store || !store->read(f.since_ms, true, all, error)) {
            std::fprintf(stderr, "testap: %s\n", error.c_str());
            return false;
        }
    }
    for (unit_record& r : all)
        if (f.keeps(r))
            out.push_back(std::move(r));
    return true;
}

// Writes what `write` makes to `path`, the one checked way every output goes.
int write_output(const std::string& path, std::size_t count,
                 const std::function<void(std::ostream&)>& write) {
    std::string error;
    const auto file = platform::output_file::open(path, error);
    if (file) {
        {
            platform::output_buffer buffer(*file);
            std::ostream out(&buffer);
            write(out);
            out.flush();
        }
        if (file->finish(error)) {
            if (path != "-")
                std::fprintf(stderr, "testap: %zu record(s) written to %s\n", count, path.c_str());
            return 0;
        }
    }
    std::fprintf(stderr, "testap: %s\n", error.c_str());
    return 1;
}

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

} // namespace

int run_results_command(const results_options& o) {
    record_filter filter;
    if (!read_filter(o, filter))
        return 2;
    std::string source;
    std::vector<unit_record> records;
    if (!read_records(o, filter, source, records))
        return 1;
    if (o.summary)
        std::fputs(printable_text(results::summary_text(records), "\n").c_str(), stdout);
    int code = 0;
    if (o.export_path) {
        const bool jsonl = wants_jsonl(o);
        code = write_output(*o.export_path, records.size(), [&](std::ostream& out) {
            if (jsonl)
                results::write_jsonl(records, out);
            else
                results::write_csv(records, out);
        });
    }
    if (o.report_path && code == 0) {
        const report_scope scope{source, filter_text(o), now_ms(), o.chinese};
        code = write_output(*o.report_path, records.size(),
                            [&](std::ostream& out) { write_html_report(records, scope, out); });
    }
    return code;
}
