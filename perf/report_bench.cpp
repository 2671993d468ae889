// The line's report over a year of units: a million records in a real SQLite file and on a
// PostgreSQL server of the benchmark's own, then `testap --results-report` run on each as an
// operator runs it (a process of its own, the figures gathered, the HTML written). Prints the
// time and the process's peak memory against their budgets; exits non-zero when over.
#include "pg_server.h"
#include "results/postgres_store.h"
#include "results/sqlite_store.h"
#include "test_files.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// fill_sql spells the retest threshold out as 950000, which fits this count: g from 950000 to
// 999999 is 50,000 of 1,000,000 units, one in twenty. If this number changes, those literals have
// to change with it.
constexpr int units = 1'000'000;
// Both limits apply to each of the four runs on its own, and a value equal to its limit passes.
constexpr double budget_s = 2.0;
constexpr double budget_mb = 100.0;

// A plan that limits the CPI, the report rate, the chatter and the sensor along the jig, so
// that every figure of the report is worked out.
constexpr const char* plan_text = "[mouse]\nbuttons = left right\nmin_report_rate = 900\n"
                                  "cpi = 1600 \xC2\xB1"
                                  "5%\ntravel_mm = 100\nmarginal_band = 10%\n"
                                  "acceleration_max = 1%\njitter_max = 10 um\n"
                                  "[faults]\nchatter_allowed = 0\n";
// The plan's row and each unit's row carry this same string, so the units refer to a plan that is
// in the table.
constexpr const char* plan_checksum =
    "b3d2c1a0ffeeddccbbaa99887766554433221100ffeeddccbbaa998877665544";

// The rows as a line makes them in a year: three stations, four products, one unit in ten
// failing, one in twenty tested again.
std::string fill_sql(const std::string& table, const std::string& series) {
    // The single column that either series supplies, counting from 0. Every varying value is
    // worked out from it and nothing is random, so both databases get the same figures on each
    // run.
    const std::string n = "g";
    // One text serves SQLite and PostgreSQL, so it keeps to syntax both accept, such as || and
    // CASE. For g = 950000 the serial is SN0 again, as for g = 0, with retest 1 and outcome FAIL.
    // For g = 1 the CPI is 1560 + 7919 % 80 = 1639. The + 10 in the sensor's decimals keeps them
    // at two digits: g = 95 gives 0.15 and 7.16.
    return "INSERT INTO " + table +
           " (record_id, station, started_ms, ended_ms, bus, vendor, product, name, serial, items, "
           "peak_rate, median_rate, button_chatter, key_chatter, wheel_bounces, lost_reports, "
           "keys_pressed, passed, reasons, outcome, plan, plan_checksum, source, program_version, "
           "unit_serial, operator_name, work_order, retest, previous_outcome, switch_faults, "
           "findings, jig, jig_calibration_due, marginal, purpose, sensor) SELECT "
           "'line-' || " +
           n + " || '-0123456789abcdef', 'line-' || (" + n +
           " % 3), "
           "1765000000000 + " +
           n + " * 30000, 1765000000000 + " + n +
           " * 30000 + 25000, 'usb', "
           "7511, 64096 + " +
           n +
           " % 4, 'bench mouse', '', "
           "'[{\"item\":\"left\",\"passed\":true,\"measured\":2,\"limit\":1},"
           "{\"item\":\"cpi\",\"passed\":true,\"measured\":' || (1560 + (" +
           n +
           " * 7919) % 80) || "
           "',\"limit\":1600},{\"item\":\"report rate\",\"passed\":true,\"measured\":1000,"
           "\"limit\":900}]', 950 + (" +
           n +
           " * 7919) % 100, 990, 0, 0, 0, 0, 0, "
           "CASE WHEN " +
           n +
           " % 10 = 0 THEN 0 ELSE 1 END, "
           "CASE WHEN " +
           n +
           " % 10 = 0 THEN 'missing: wheel down' ELSE '' END, "
           "CASE WHEN " +
           n + " % 10 = 0 THEN 'FAIL' ELSE 'PASS' END, 'testplan.ini', '" + plan_checksum +
           "', '', '0.1.0', 'SN' || (" + n + " % 950000), 'operator ' || (" + n +
           " % 7), 'WO-' || (" + n + " / 5000), CASE WHEN " + n +
           " >= 950000 THEN 1 ELSE 0 END, "
           "'', '[]', CASE WHEN " +
           n +
           " % 10 = 0 THEN "
           "'[{\"kind\":\"missing_item\",\"subject\":\"wheel down\",\"measured\":0,\"limit\":3,"
           "\"shortest_us\":-1,\"detail\":\"\"}]' ELSE '[]' END, 'JIG-1', '2027-12-31', "
           "CASE WHEN " +
           n +
           " % 40 = 0 THEN '[\"cpi\"]' ELSE '[]' END, '', "
           // The sensor's figures as a station writes them: acceleration within a percent
           // either way, jitter from 7.10 to 7.99 µm.
           "'{\"acceleration_percent\":' || CASE WHEN " +
           n + " % 2 = 0 THEN '-' ELSE '' END || '0.' || (" + n +
           " % 90 + 10) || ',\"jitter_um\":7.' || (" + n +
           " % 89 + 10) || "
           "',\"slow_m_per_s\":0.101,\"fast_m_per_s\":1.002,\"rate_hz\":1000.012,\"rate_"
           "uncertainty_hz\":0.0010,\"pinned_at\":0,"
           "\"pinned_reports\":0,\"stamps\":\"the kernel''s, as each report arrived\","
           "\"stamp_resolution_us\":1.0000,\"rate_withheld\":\"\"}' FROM " +
           series;
}

// The store's own open makes the tables and what it returns is not kept; the rows then go in
// through a plain SQLite connection, as one INSERT from a SELECT.
bool fill_sqlite(const std::string& path) {
    std::string error;
    if (!results::sqlite_store::open(path, error)) {
        std::printf("cannot make %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The recursive query yields 0 and then g + 1 while g is below units - 1, so it ends at 999999
    // and gives exactly a million rows. The plan's text fits in plain quotes because it has no
    // single quote in it.
    const std::string sql =
        "BEGIN; INSERT INTO plans VALUES ('" + std::string(plan_checksum) + "', 'testplan.ini', '" +
        plan_text + "');" +
        fill_sql("units",
                 "(WITH RECURSIVE s(g) AS (SELECT 0 UNION ALL SELECT g + 1 FROM s WHERE g < " +
                     std::to_string(units - 1) + ") SELECT g FROM s)") +
        "; COMMIT;";
    char* message = nullptr;
    // sqlite3_exec stops at the first statement that fails, so COMMIT is then not reached and
    // closing the connection rolls everything back.
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        std::printf("cannot fill %s: %s\n", path.c_str(), message ? message : "");
    // The message is SQLite's allocation and has to be released by its own function, which accepts
    // the null left by a success.
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

// Connecting through the store makes the tables; psql then loads the rows from a script file.
bool fill_server(const pg_server& server) {
    std::string error;
    if (!results::postgres_store::connect(server.url(), error)) {
        std::printf("connect: %s\n", error.c_str());
        return false;
    }
    const std::string path = std::filesystem::temp_directory_path() / "testap-report-fill.sql";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f)
            return false;
        // With its trigger disabled the load keeps the retest values that the SELECT works out.
        // The series is cast to bigint because 999999 * 30000 is about 3e10, more than a 32-bit
        // integer holds, and PostgreSQL would stop with an error. The $p$ quotes take the plan's
        // text as it stands.
        std::fprintf(f,
                     "ALTER TABLE testap_units DISABLE TRIGGER testap_units_numbered;\n"
                     "INSERT INTO testap_plans VALUES ('%s', 'testplan.ini', $p$%s$p$);\n%s;\n"
                     "ALTER TABLE testap_units ENABLE TRIGGER testap_units_numbered;\n"
                     "VACUUM ANALYZE testap_units;\n",
                     plan_checksum, plan_text,
                     fill_sql("testap_units", "generate_series(0::bigint, " +
                                                  std::to_string(units - 1) + ") AS s(g)")
                         .c_str());
        // Closing writes out what is still buffered, which has to happen before psql reads the
        // file by its path.
        std::fclose(f);
    }
    // A script run with -f executes each statement by itself, which VACUUM needs, as it is refused
    // inside a transaction. Without ON_ERROR_STOP psql would carry on after a failed statement and
    // still exit with 0.
    const std::string command =
        "psql -X -q -v ON_ERROR_STOP=1 -d '" + server.url() + "' -f " + path + " >/dev/null";
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(path);
    return ok;
}

struct run_figures {
    // Stays -1 for a program ended by a signal, which has no exit code.
    int code = -1;
    double seconds = 0, peak_mb = 0;
};

// The program, as the operator runs it, with its own settings folder.
run_figures run_report(const temp_folder& folder, const std::vector<std::string>& args) {
    // Text still in the buffer would be copied by fork, and the child's freopen would then print
    // it a second time.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Set in the child only, so the benchmark's own environment stays as it was.
        setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(TESTAP_PROGRAM)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The program's output is discarded. A failure here or in execv leaves through _exit,
        // which skips the exit handlers and buffers inherited from the parent, and shows up as
        // code 126 or 127.
        if (!freopen("/dev/null", "w", stderr) || !freopen("/dev/null", "w", stdout))
            _exit(126);
        execv(TESTAP_PROGRAM, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. RUSAGE_CHILDREN would give the largest peak among
    // all children waited for so far, so an earlier run could hide this one's figure.
    wait4(child, &status, 0, &usage);
    run_figures f;
    // Covers the whole life of the process, from before the fork until it has been waited for.
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux gives ru_maxrss in kilobytes of 1024 bytes, so 102400 becomes 100.0.
    f.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return f;
}

bool report(const char* what, const run_figures& f) {
    // The exit code counts too, since a program that fails at once would otherwise be well within
    // both budgets. Such a run is printed with its code and the same OVER BUDGET.
    const bool ok = f.code == 0 && f.seconds <= budget_s && f.peak_mb <= budget_mb;
    std::printf("%-44s %5.2f s (budget %.1f s), peak %6.1f MB (budget %.0f MB)%s: %s\n", what,
                f.seconds, budget_s, f.peak_mb, budget_mb,
                f.code == 0 ? "" : (" exit " + std::to_string(f.code)).c_str(),
                ok ? "ok" : "OVER BUDGET");
    return ok;
}

} // namespace

int main() {
    temp_folder folder;
    std::filesystem::create_directories(folder.path + "/testap");
    // Names the very file that fill_sqlite fills next, so the runs without --results find their
    // records through the settings.
    folder.write("testap/testap.ini", "[results]\nfile = " + folder.file("results.db") + "\n");
    if (!fill_sqlite(folder.file("results.db")))
        return 1;
    bool ok = report("report of 1,000,000 units from SQLite",
                     run_report(folder, {"--results-report", folder.file("sqlite.html")}));
    // The new run stands to the left of && so that it is still measured and printed after an
    // earlier one went over; with ok first it would be skipped.
    ok = report("summary of 1,000,000 units from SQLite",
                run_report(folder, {"--results-summary"})) &&
         ok;
    std::printf("HTML report: %.1f MB\n",
                static_cast<double>(std::filesystem::file_size(folder.file("sqlite.html"))) / 1e6);

    // Made only after the SQLite runs, so that the server does not compete with them for the
    // machine.
    pg_server server;
    if (!server.failure().empty()) {
        std::printf("PostgreSQL: cannot start a server: %s\n", server.failure().c_str());
        return 1;
    }
    if (!fill_server(server)) {
        std::printf("cannot fill the server's table\n");
        return 1;
    }
    // The settings still name the SQLite file, so --results has to point the program at the
    // server.
    ok = report("report of 1,000,000 units from PostgreSQL",
                run_report(folder, {"--results-report", folder.file("server.html"), "--results",
                                    server.url()})) &&
         ok;
    ok = report("summary of 1,000,000 units from PostgreSQL",
                run_report(folder, {"--results-summary", "--results", server.url()})) &&
         ok;
    return ok ? 0 : 1;
}
