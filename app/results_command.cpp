#include "app/results_command.h"
#include "platform/utf8_path.h"

#include "app/quor_dlg.h"
#include "app/station_config.h"
#include "common/strings.h"
#include "config/ini_file.h"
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

export_target export_target_kind(const std::string& path, std::string& target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path where = platform::utf8_path(path);
    // A link is followed: the file it names is replaced, the link stays.
    fs::path resolved = where;
    if (fs::is_symlink(fs::symlink_status(where, ec))) {
        resolved = fs::weakly_canonical(where, ec);
        if (ec) {
            target = path + ": a link that cannot be followed (" + ec.message() + ")";
            return export_target::refused;
        }
    }
    const fs::file_status s = fs::status(resolved, ec);
    target = platform::utf8_of_path(resolved);
    switch (s.type()) {
    case fs::file_type::not_found:
    case fs::file_type::regular:
        return export_target::file;
    case fs::file_type::fifo:
        return export_target::stream;
    case fs::file_type::directory:
        target = path + " is a folder: name a file to write the records to";
        return export_target::refused;
    case fs::file_type::character:
        if (platform::is_terminal(target))
            return export_target::stream;
        [[fallthrough]];
    default:
        target = path + " is a device or another special file, not a file for the records";
        return export_target::refused;
    }
}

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

// Writes what `write` makes to `path`: standard output for "-", straight into a FIFO or a
// terminal, or beside a file and renamed over it, so that a reader never sees half a file
// and a failure keeps the old one.
int write_output(const std::string& path, std::size_t count,
                 const std::function<void(std::ostream&)>& write) {
    if (path == "-") {
        write(std::cout);
        return std::cout.flush() ? 0 : 1;
    }
    std::string target;
    const export_target kind = export_target_kind(path, target);
    if (kind == export_target::refused) {
        std::fprintf(stderr, "testap: %s\n", target.c_str());
        return 1;
    }
    const std::string written = kind == export_target::stream ? path : target + ".partial";
    {
        std::ofstream out(platform::utf8_path(written), std::ios::binary | std::ios::trunc);
        write(out);
        out.flush();
        if (!out) {
            std::fprintf(stderr, "testap: cannot write %s\n", path.c_str());
            if (kind == export_target::file)
                platform::remove_file(written);
            return 1;
        }
    }
    if (kind == export_target::file && !platform::rename_file(written, target)) {
        std::fprintf(stderr, "testap: cannot write %s\n", path.c_str());
        platform::remove_file(written);
        return 1;
    }
    std::fprintf(stderr, "testap: %zu record(s) written to %s\n", count, path.c_str());
    return 0;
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
        std::fputs(results::summary_text(records).c_str(), stdout);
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
