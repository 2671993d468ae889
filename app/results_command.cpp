#include "app/results_command.h"

#include "app/station_config.h"
#include "config/ini_file.h"
#include "platform/system.h"
#include "results/results_report.h"
#include "results/sqlite_store.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

export_target export_target_kind(const std::string& path, std::string& target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path where = fs::u8path(path);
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
    const std::u8string utf8 = resolved.u8string();
    target.assign(utf8.begin(), utf8.end());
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

std::string results_file(const std::string& exe_dir) {
    std::vector<std::string> ignored; // the window and --analyze say what is wrong with it
    const std::string configured =
        load_settings(exe_dir + "testap.ini", ignored).get_string("results", "file", "");
    return configured.empty() ? results::default_results_path() : configured;
}

int run_results_command(const results_options& o) {
    std::int64_t since_ms = 0;
    if (o.since) {
        const auto date = results::local_date_ms(*o.since);
        if (!date) {
            std::fprintf(stderr, "testap: --since needs a date as YYYY-MM-DD, not '%s'\n",
                         o.since->c_str());
            return 2;
        }
        since_ms = *date;
    }
    const std::string path = results_file(o.exe_dir);
    std::string error;
    const auto store = results::sqlite_store::open_existing(path, error);
    std::vector<unit_record> records;
    if (!store || !store->read(since_ms, o.include_recordings, records, error)) {
        std::fprintf(stderr, "testap: %s\n", error.c_str());
        return 1;
    }
    if (o.summary)
        std::fputs(results::summary_text(records).c_str(), stdout);
    if (!o.export_csv)
        return 0;
    if (*o.export_csv == "-") {
        results::write_csv(records, std::cout);
        return std::cout.flush() ? 0 : 1;
    }
    std::string target;
    switch (export_target_kind(*o.export_csv, target)) {
    case export_target::refused:
        std::fprintf(stderr, "testap: %s\n", target.c_str());
        return 1;
    case export_target::stream: {
        // A FIFO or a terminal takes the lines as they come: nothing to rename.
        std::ofstream out(*o.export_csv, std::ios::binary);
        results::write_csv(records, out);
        out.flush();
        if (!out) {
            std::fprintf(stderr, "testap: cannot write %s\n", o.export_csv->c_str());
            return 1;
        }
        std::fprintf(stderr, "testap: %zu record(s) written to %s\n", records.size(),
                     o.export_csv->c_str());
        return 0;
    }
    case export_target::file:
        break;
    }
    // Written beside and renamed: a reader never sees half a file, and a failure keeps the old.
    const std::string partial = target + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        results::write_csv(records, out);
        out.flush();
        if (!out) {
            std::fprintf(stderr, "testap: cannot write %s\n", o.export_csv->c_str());
            std::remove(partial.c_str());
            return 1;
        }
    }
    if (std::rename(partial.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "testap: cannot write %s\n", o.export_csv->c_str());
        std::remove(partial.c_str());
        return 1;
    }
    std::fprintf(stderr, "testap: %zu record(s) written to %s\n", records.size(),
                 o.export_csv->c_str());
    return 0;
}
