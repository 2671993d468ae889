#include "app/results_command.h"

#include "config/ini_file.h"
#include "results/results_report.h"
#include "results/sqlite_store.h"

#include <cstdio>
#include <fstream>
#include <iostream>

std::string results_file(const std::string& exe_dir) {
    const std::string configured =
        ini_file::load(exe_dir + "testap.ini").get_string("results", "file", "");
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
    // Written beside and renamed: a reader never sees half a file, and a failure keeps the old.
    const std::string partial = *o.export_csv + ".partial";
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
    if (std::rename(partial.c_str(), o.export_csv->c_str()) != 0) {
        std::fprintf(stderr, "testap: cannot write %s\n", o.export_csv->c_str());
        std::remove(partial.c_str());
        return 1;
    }
    std::fprintf(stderr, "testap: %zu record(s) written to %s\n", records.size(),
                 o.export_csv->c_str());
    return 0;
}
