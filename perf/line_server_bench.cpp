// A line's server five million units long: how long a station's connect takes once the tables
// are up to date, and how long a record takes to be stored and numbered among its serial's
// tests. Both run the real client against a PostgreSQL server of the benchmark's own, synced
// to disk as a line's server runs, and print the median against its budget.
#include "pg_server.h"
#include "results/postgres_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int rows = 5'000'000;
constexpr int serials = 500'000; // ten tests of each
constexpr double budget_ms = 50.0;

bool run_sql(const pg_server& server, const std::string& sql) {
    const std::string command =
        "psql -X -q -v ON_ERROR_STOP=1 -d '" + server.url() + "' -c \"" + sql + "\" >/dev/null";
    return std::system(command.c_str()) == 0;
}

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool report(const char* what, double ms) {
    const bool ok = ms <= budget_ms;
    std::printf("%-48s %8.2f ms median (budget %.0f ms): %s\n", what, ms, budget_ms,
                ok ? "ok" : "OVER BUDGET");
    return ok;
}

} // namespace

int main() {
    pg_server server(pg_server::sync::durable);
    if (!server.failure().empty()) {
        std::printf("PostgreSQL: cannot start a server: %s\n", server.failure().c_str());
        return 1;
    }
    std::string error;
    // The tables made, then filled as years of a line would fill them.
    if (!results::postgres_store::connect(server.url(), error)) {
        std::printf("connect: %s\n", error.c_str());
        return 1;
    }
    const auto fill = clock_type::now();
    if (!run_sql(server,
                 "ALTER TABLE testap_units DISABLE TRIGGER testap_units_numbered;"
                 "INSERT INTO testap_units (record_id, station, started_ms, ended_ms, "
                 "unit_serial, source, outcome, passed, retest, previous_outcome, items, "
                 "reasons, findings) SELECT 'bench-' || g, 'S' || (g % 12), "
                 "1700000000000 + g::bigint * 1000, 1700000000000 + g::bigint * 1000 + 900, "
                 "'SN' || (g % " +
                     std::to_string(serials) + "), '', 'PASS', 1, g / " + std::to_string(serials) +
                     ", 'PASS', '[]', '', '[]' FROM generate_series(1, " + std::to_string(rows) +
                     ") g;"
                     "ALTER TABLE testap_units ENABLE TRIGGER testap_units_numbered;") ||
        !run_sql(server, "VACUUM ANALYZE testap_units")) {
        std::printf("cannot fill the table\n");
        return 1;
    }
    std::printf("%d rows made in %.0f s\n", rows, ms_since(fill) / 1000);

    std::vector<double> connects, numbered;
    std::unique_ptr<results::postgres_store> store;
    for (int n = 0; n < 20; ++n) {
        const auto t = clock_type::now();
        store = results::postgres_store::connect(server.url(), error);
        connects.push_back(ms_since(t));
        if (!store) {
            std::printf("connect: %s\n", error.c_str());
            return 1;
        }
    }
    for (int n = 0; n < 200; ++n) {
        unit_record r;
        r.station = "bench";
        r.started_ms = 1'800'000'000'000 + n;
        r.ended_ms = r.started_ms + 1000;
        r.record_id = new_record_id(r.station, r.started_ms);
        r.unit_serial = "SN" + std::to_string(n * 997 % serials);
        r.outcome = unit_outcome::pass;
        test_numbering got;
        const auto t = clock_type::now();
        if (!store->insert(r, error, &got)) {
            std::printf("insert: %s\n", error.c_str());
            return 1;
        }
        numbered.push_back(ms_since(t));
        if (got.retest != 10) {
            std::printf("record %d numbered %d, not 10\n", n, got.retest);
            return 1;
        }
    }
    bool ok = report("connect to tables up to date (5 M rows)", median(connects));
    ok = report("a record stored and numbered (5 M rows)", median(numbered)) && ok;
    return ok ? 0 : 1;
}
