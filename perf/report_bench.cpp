// The station report for 100,000 units: the records are put into a real SQLite file, then
// `testap --results-report` is run on it as the operator runs it (read, filter, summarise,
// write the HTML). Prints the time against its budget.
#include "app/results_command.h"
#include "results/record_columns.h"
#include "results/sqlite_store.h"
#include "test_files.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sqlite3.h>

namespace {

constexpr int units = 100'000;
constexpr double budget_s = 2.0;

unit_record unit(int n, std::mt19937& random) {
    static const char* const reasons[] = {"missing: wheel down", "left button chatter ×2, 3.1 ms",
                                          "report rate 480 below 900", "lost reports 12",
                                          "missing: key F12, right button"};
    unit_record r;
    r.station = n % 3 ? "line-1" : "line-2";
    r.started_ms = 1'765'000'000'000 + std::int64_t{n} * 30'000;
    r.ended_ms = r.started_ms + 25'000;
    r.record_id = new_record_id(r.station, r.started_ms);
    r.bus = "usb";
    r.vendor = 0x1d57;
    r.product = 0xfa60 + n % 4;
    r.name = "bench mouse";
    r.unit_serial = "SN" + std::to_string(n % 95'000); // some tested twice
    r.operator_name = "operator " + std::to_string(n % 7);
    r.work_order = "WO-" + std::to_string(n / 5000);
    r.items = {{"left", true, 2, 1}, {"right", true, 1, 1}, {"report rate", true, 1000, 900}};
    r.figures.peak_rate = 950 + static_cast<int>(random() % 100);
    const bool failed = random() % 10 == 0;
    r.outcome = failed ? unit_outcome::fail : unit_outcome::pass;
    r.reasons = failed ? reasons[random() % 5] : "";
    r.retest = n >= 95'000 ? 1 : 0;
    return r;
}

// In one transaction: the benchmark times the report, not the writing.
bool fill(const std::string& path) {
    std::string error;
    if (!results::sqlite_store::open(path, error)) {
        std::printf("cannot make %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string marks;
    for (std::size_t i = 0; i < results::record_columns().size(); ++i)
        marks += i ? ",?" : "?";
    sqlite3_stmt* insert = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(
        db, ("INSERT INTO units (" + results::column_list() + ") VALUES (" + marks + ")").c_str(),
        -1, &insert, nullptr);
    std::mt19937 random(7);
    for (int n = 0; n < units; ++n) {
        const auto fields = results::fields_of(unit(n, random));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            if (const auto* v = std::get_if<std::int64_t>(&fields[i]))
                sqlite3_bind_int64(insert, at, *v);
            else if (const auto* t = std::get_if<std::string>(&fields[i]))
                sqlite3_bind_text(insert, at, t->c_str(), static_cast<int>(t->size()),
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, at);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

int main() {
    temp_folder folder;
    folder.write("testap.ini", "[results]\nfile = " + folder.file("results.db") + "\n");
    if (!fill(folder.file("results.db")))
        return 1;
    results_options o;
    o.settings = settings_files("", folder.path + "/", {});
    o.report_path = folder.file("report.html");
    const auto start = std::chrono::steady_clock::now();
    const int code = run_results_command(o);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto size = std::filesystem::file_size(*o.report_path);
    const bool ok = code == 0 && s <= budget_s;
    std::printf("HTML report of %d units from SQLite: %.2f s (budget %.1f s), %.1f MB: %s\n", units,
                s, budget_s, static_cast<double>(size) / 1e6, ok ? "ok" : "OVER BUDGET");
    return ok ? 0 : 1;
}
