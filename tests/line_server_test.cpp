// The line's server as stations meet it: one that hangs, stations that test one serial at
// once or send late, an older version's table to bring up once, and an older version writing
// beside this one (the table of millions of units is the benchmark's). Each through a real
// PostgreSQL server the test starts.
#include "pg_server.h"
#include "poll_until.h"
#include "results/postgres_store.h"
#include "results/record_writer.h"
#include "results/sqlite_store.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

unit_record unit(const std::string& station, const std::string& serial, int minute,
                 unit_outcome outcome = unit_outcome::pass) {
    unit_record r;
    r.station = station;
    r.started_ms = 1'765'000'000'000 + std::int64_t{minute} * 60'000;
    r.ended_ms = r.started_ms + 20'000;
    r.record_id = new_record_id(station, r.started_ms);
    r.unit_serial = serial;
    r.outcome = outcome;
    r.program_version = "9.9";
    return r;
}

// Runs a raw statement on the server, as another program (or an older version) would.
std::string server_sql(const pg_server& server, const std::string& sql) {
    const std::string command =
        "psql -X -q -t -A -v ON_ERROR_STOP=1 -d '" + server.url() + "' -c \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::vector<unit_record> on_server(const pg_server& server) {
    std::string error;
    auto store = results::postgres_store::connect(server.url(), error);
    std::vector<unit_record> all;
    if (!store || !store->read_all(all, error))
        ADD_FAILURE() << error;
    return all;
}

std::vector<unit_record> in_file(const std::string& path) {
    std::string error;
    auto store = results::sqlite_store::open_existing(path, error);
    std::vector<unit_record> all;
    if (!store || !store->read(0, true, all, error))
        ADD_FAILURE() << error;
    return all;
}

} // namespace

// A server that stops answering in the middle of a shift: each finished unit is in the
// station's file at once, Quit is not held up, and everything goes once the server is back.
TEST(line_server, a_server_that_hangs_holds_up_no_record_and_no_quit) {
    pg_server server;
    ASSERT_EQ(server.failure(), "");
    temp_folder folder;
    results::writer_settings settings{folder.file("station.db"), server.url(), "A"};
    settings.server_deadline = milliseconds(300);
    settings.retry_interval = milliseconds(200);
    std::vector<unit_record> all;
    // Should the station wait for the server for good, the server wakes after a while and the
    // test fails instead of hanging.
    std::atomic<bool> done{false}, thawed{false};
    std::thread watchdog;
    {
        results::record_writer writer(settings, [](const auto&) {});
        all.push_back(unit("A", "SN-0", 0));
        writer.submit(all.back());
        ASSERT_TRUE(poll_until([&] { return writer.sent() == 1u; }));

        ASSERT_TRUE(server.freeze());
        watchdog = std::thread([&] {
            const auto until = steady_clock::now() + std::chrono::seconds(15);
            while (!done && steady_clock::now() < until)
                std::this_thread::sleep_for(milliseconds(20));
            thawed = !done.load();
            server.thaw();
        });
        for (int n = 1; n <= 4; ++n) {
            all.push_back(unit("A", "SN-" + std::to_string(n), n));
            writer.submit(all.back());
            // In the file within a few deadlines, whatever the server does.
            EXPECT_TRUE(poll_until([&] { return writer.written() == static_cast<unsigned>(n + 1); },
                                   std::chrono::seconds(3)))
                << "unit " << n << " is not in the station's file";
        }
        const auto quit = steady_clock::now();
        writer.stop();
        EXPECT_LT(steady_clock::now() - quit, std::chrono::seconds(3)) << "Quit waited";
        EXPECT_FALSE(thawed.load()) << "the station waited for the server to wake";
        EXPECT_EQ(writer.sent(), 1u);
    }
    done = true;
    watchdog.join();
    EXPECT_EQ(in_file(settings.sqlite_path).size(), 5u);
    {
        results::record_writer again(settings, [](const auto&) {});
        EXPECT_TRUE(poll_until([&] { return again.sent() == 4u; })) << again.sent();
    }
    EXPECT_EQ(on_server(server).size(), 5u);
}

// The first connect of a new version brings the server's tables up, which may take long (a big
// table) or wait behind another station doing it: records go to the station's file all the
// same, and Quit waits no longer than one answer.
TEST(line_server, an_upgrade_that_takes_long_holds_up_no_record_and_no_quit) {
    pg_server server;
    ASSERT_EQ(server.failure(), "");
    // Another station holds the upgrade's lock for 20 s.
    const std::string hold = "psql -X -q -d '" + server.url() +
                             "' -c \"SELECT pg_advisory_lock(hashtext('testap_schema')); "
                             "SELECT pg_sleep(20)\" >/dev/null 2>&1 & echo $!";
    FILE* p = popen(hold.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char pid_text[32] = {};
    ASSERT_NE(fgets(pid_text, sizeof pid_text, p), nullptr);
    pclose(p);
    const pid_t holder = static_cast<pid_t>(std::atol(pid_text));
    ASSERT_TRUE(poll_until([&] {
        return server_sql(server, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'") ==
               "1";
    }));
    temp_folder folder;
    results::writer_settings settings{folder.file("station.db"), server.url(), "A"};
    settings.server_deadline = milliseconds(300);
    {
        results::record_writer writer(settings, [](const auto&) {});
        writer.submit(unit("A", "UP-1", 1));
        EXPECT_TRUE(poll_until([&] { return writer.written() == 1u; }, std::chrono::seconds(3)))
            << "the record waited for the server's upgrade";
        const auto quit = steady_clock::now();
        writer.stop();
        EXPECT_LT(steady_clock::now() - quit, std::chrono::seconds(3)) << "Quit waited";
    }
    kill(holder, SIGTERM);
    EXPECT_EQ(in_file(settings.sqlite_path).size(), 1u);
}

// The server counts the tests of a serial, exactly, whichever stations record it at once and
// however late one that was offline sends; the station's file takes the server's count.
TEST(line_server, the_server_numbers_each_serials_tests_exactly) {
    pg_server server;
    ASSERT_EQ(server.failure(), "");
    temp_folder folder;
    const auto station = [&](const std::string& name) {
        results::writer_settings s{folder.file(name + ".db"), server.url(), name};
        s.retry_interval = milliseconds(50);
        return s;
    };
    {
        results::record_writer a(station("A"), [](const auto&) {});
        results::record_writer b(station("B"), [](const auto&) {});
        for (int n = 0; n < 20; ++n) {
            const std::string serial = "RACE-" + std::to_string(n);
            a.submit(unit("A", serial, n));
            b.submit(unit("B", serial, n));
        }
        EXPECT_TRUE(poll_until([&] { return a.sent() == 20u && b.sent() == 20u; }));
    }

    std::map<std::string, std::vector<int>> numbers;
    for (const unit_record& r : on_server(server))
        numbers[r.unit_serial].push_back(r.retest);
    ASSERT_EQ(numbers.size(), 20u);
    for (auto& [serial, n] : numbers) {
        std::sort(n.begin(), n.end());
        EXPECT_EQ(n, (std::vector<int>{0, 1})) << serial;
    }
    // A station offline since minute 1 sends its test of LATE after minute 5's was counted.
    std::string error;
    auto store = results::postgres_store::connect(server.url(), error);
    ASSERT_NE(store, nullptr) << error;
    const unit_record later = unit("C", "LATE", 5, unit_outcome::pass);
    const unit_record earlier = unit("D", "LATE", 1, unit_outcome::fail);
    test_numbering n;
    ASSERT_TRUE(store->insert(later, error, &n)) << error;
    EXPECT_EQ(n.retest, 0);
    ASSERT_TRUE(store->insert(earlier, error, &n)) << error;
    EXPECT_EQ(n.retest, 0) << "it was the first test";
    std::map<std::string, unit_record> late;
    for (unit_record& r : on_server(server))
        if (r.unit_serial == "LATE")
            late[r.station] = r;
    EXPECT_EQ(late["D"].retest, 0);
    EXPECT_EQ(late["C"].retest, 1);
    EXPECT_EQ(late["C"].previous_outcome, "FAIL");
    // Sent again after a crash: counted once.
    ASSERT_TRUE(store->insert(earlier, error, &n)) << error;
    EXPECT_EQ(n.retest, 0);
    EXPECT_EQ(server_sql(server, "SELECT count(*) FROM testap_units WHERE unit_serial = 'LATE'"),
              "2");
}

// The tables are brought up once: a station that connects later asks one question, scans
// nothing, and the retest lookup goes by the serial's index.
TEST(line_server, a_connect_to_tables_already_up_to_date_scans_nothing) {
    pg_server server;
    ASSERT_EQ(server.failure(), "");
    // The table as an older version left it: no version table, no numbering, old rows.
    ASSERT_EQ(server_sql(server,
                         "CREATE TABLE testap_units (record_id text PRIMARY KEY, station text, "
                         "started_ms bigint, ended_ms bigint, unit_serial text, source text, "
                         "outcome text, passed bigint, retest bigint, previous_outcome text, "
                         "received_at timestamptz NOT NULL DEFAULT now());"
                         "INSERT INTO testap_units (record_id, station, started_ms, ended_ms, "
                         "unit_serial, source, outcome, passed, retest) SELECT 'old-' || g, 'X', "
                         "g * 1000, g * 1000 + 1, 'S' || (g % 500), '', NULL, g % 2, NULL "
                         "FROM generate_series(1, 5000) g"),
              "");
    std::string error;
    ASSERT_NE(results::postgres_store::connect(server.url(), error), nullptr) << error;
    EXPECT_EQ(server_sql(server, "SELECT count(*) FROM testap_units WHERE outcome IS NULL OR "
                                 "retest IS NULL"),
              "0")
        << "the upgrade fills what an older version left empty";
    EXPECT_EQ(server_sql(server, "SELECT max(retest) FROM testap_units WHERE unit_serial = 'S7'"),
              "9")
        << "ten tests of S7, numbered from 0";

    const auto scans = [&] {
        return server_sql(server, "SELECT pg_stat_force_next_flush(); SELECT seq_scan FROM "
                                  "pg_stat_user_tables WHERE relname = 'testap_units'");
    };
    const std::string before = scans();
    for (int n = 0; n < 3; ++n)
        ASSERT_NE(results::postgres_store::connect(server.url(), error), nullptr) << error;
    EXPECT_EQ(scans(), before) << "a connect scanned the table";
    EXPECT_NE(server_sql(server, "SET enable_seqscan = off; EXPLAIN SELECT retest FROM "
                                 "testap_units WHERE unit_serial = 'S7'")
                  .find("testap_units_serial"),
              std::string::npos);
}

// During an upgrade of a line, an older version keeps writing rows without the columns it
// does not know: this one reads them, and the server numbers them with the rest.
TEST(line_server, rows_an_older_version_writes_after_the_upgrade_are_read_and_numbered) {
    pg_server server;
    ASSERT_EQ(server.failure(), "");
    std::string error;
    auto store = results::postgres_store::connect(server.url(), error);
    ASSERT_NE(store, nullptr) << error;
    ASSERT_TRUE(store->insert(unit("new", "MIX", 0, unit_outcome::fail), error)) << error;
    ASSERT_EQ(server_sql(server, "INSERT INTO testap_units (record_id, station, started_ms, "
                                 "ended_ms, bus, vendor, product, name, serial, items, peak_rate, "
                                 "median_rate, left_presses, right_presses, middle_presses, "
                                 "side_presses, extra_presses, wheel_up, wheel_down, tilt_left, "
                                 "tilt_right, button_chatter, key_chatter, wheel_bounces, "
                                 "lost_reports, keys_pressed, passed, reasons, outcome, plan, "
                                 "plan_checksum, source, program_version, unit_serial, "
                                 "operator_name, work_order, retest, previous_outcome, "
                                 "switch_faults) VALUES ('old-1', 'old', 1765000120000, "
                                 "1765000130000, 'usb', 1, 2, 'm', '', '[]', 0, 0, 0, 0, 0, 0, 0, "
                                 "0, 0, 0, 0, 0, 0, 0, 0, 0, 1, '', 'PASS', '', '', '', '1.0', "
                                 "'MIX', '', '', 0, '', '[]')"),
              "");
    const std::vector<unit_record> all = on_server(server);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].station, "old");
    EXPECT_EQ(all[1].retest, 1) << "numbered by the server, though its writer said 0";
    EXPECT_EQ(all[1].previous_outcome, "FAIL");
    EXPECT_TRUE(all[1].findings.empty());
}
