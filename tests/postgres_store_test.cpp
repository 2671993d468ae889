// The line's PostgreSQL server, started by the test: records round trip, wait while it is away,
// and retests are numbered across stations.
#include "app/analyze_command.h"
#include "app/results_command.h"
#include "pg_server.h"
#include "poll_until.h"
#include "record_fixtures.h"
#include "render_support.h"
#include "results/html_report.h"
#include "results/postgres_store.h"
#include "results/record_exports.h"
#include "results/record_journal.h"
#include "results/record_writer.h"
#include "results/sqlite_store.h"
#include "results/station_log.h"
#include "test_files.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>

TEST(postgres_results, records_round_trip_and_one_sent_twice_is_stored_once) {
    pg_server server;
    ASSERT_EQ(server.failure(), "");
    std::string error;
    auto store = results::postgres_store::connect(server.url(), error);
    ASSERT_NE(store, nullptr) << error;
    // Each its serial's only test: the server numbers the tests of a serial itself.
    std::vector<unit_record> written = {first_test(sample_record(0)), first_test(sample_record(1)),
                                        first_test(sample_record(2))};
    for (const unit_record& r : written)
        ASSERT_TRUE(store->insert(r, error)) << error;
    ASSERT_TRUE(store->insert(written[0], error)) << "a resend after a crash: " << error;
    std::vector<unit_record> back;
    ASSERT_TRUE(store->read_all(back, error)) << error;
    EXPECT_EQ(back, written);
    // A second station makes no second table.
    auto other = results::postgres_store::connect(server.url(), error);
    EXPECT_NE(other, nullptr) << error;
}

TEST(postgres_results, records_wait_while_the_server_is_away_and_go_once_when_it_is_back) {
    pg_server server;
    ASSERT_EQ(server.failure(), "");
    temp_folder folder;
    status_log status;
    results::writer_settings settings{folder.file("results.db"), server.url(), "line-3"};
    settings.retry_interval = std::chrono::milliseconds(200);
    std::vector<unit_record> all;
    {
        results::record_writer writer(settings, std::ref(status));
        for (int n = 0; n < 3; ++n) {
            all.push_back(first_test(sample_record(n)));
            writer.submit(all.back());
        }
        writer.flush();
        // The sender has a thread of its own: in the file at once, on the server soon after.
        EXPECT_TRUE(poll_until([&] { return writer.sent() == 3u; })) << writer.sent();
        EXPECT_TRUE(poll_until([&] { return status.get().waiting_for_server == 0; }));
        EXPECT_EQ(status.get().problem, "");

        ASSERT_TRUE(server.stop());
        for (int n = 3; n < 6; ++n) {
            all.push_back(first_test(sample_record(n)));
            writer.submit(all.back());
        }
        writer.flush();
        EXPECT_EQ(writer.written(), 6u);
        EXPECT_TRUE(poll_until([&] {
            return status.get().problem.find("cannot be reached") != std::string::npos;
        })) << status.get().problem;
        EXPECT_EQ(writer.sent(), 3u);
        EXPECT_TRUE(poll_until([&] { return status.get().waiting_for_server == 3; }))
            << status.get().waiting_for_server;

        ASSERT_TRUE(server.start());
        EXPECT_TRUE(poll_until([&] { return writer.sent() == 6u; })) << writer.sent();
        EXPECT_TRUE(poll_until([&] { return status.get().waiting_for_server == 0; }));
        EXPECT_TRUE(poll_until([&] { return status.get().problem.empty(); }))
            << status.get().problem;
    }
    std::string error;
    auto store = results::postgres_store::connect(server.url(), error);
    ASSERT_NE(store, nullptr) << error;
    std::vector<unit_record> on_server;
    ASSERT_TRUE(store->read_all(on_server, error)) << error;
    EXPECT_EQ(on_server, all);
    // And a new run of the station sends nothing twice.
    {
        results::record_writer again(settings, [](const auto&) {});
        again.flush();
        EXPECT_EQ(again.sent(), 0u);
    }
    on_server.clear();
    ASSERT_TRUE(store->read_all(on_server, error));
    EXPECT_EQ(on_server.size(), all.size());
}

// A unit serial tested before is a retest, whichever station of the line tested it; the
// station's day follows every record.
TEST(results_retests, a_serial_tested_before_here_or_on_the_line_is_a_retest) {
    pg_server server;
    ASSERT_EQ(server.failure(), "");
    temp_folder folder;
    const auto unit = [](const char* serial, unit_outcome o, int minute) {
        unit_record r = sample_record(0, 1'765'000'000'000 + minute * 60'000);
        r.unit_serial = serial;
        r.outcome = o;
        r.retest = 0;
        r.previous_outcome.clear();
        return r;
    };
    const auto record_at = [&](const char* station, std::vector<unit_record> units) {
        results::writer_settings settings{folder.file(std::string(station) + ".db"), server.url(),
                                          station};
        // The test's records are of one day: the station's day is that one.
        settings.wall_clock = [] { return std::int64_t{1'765'000'000'000} + 3'600'000; };
        status_log status;
        results::record_writer writer(settings, std::ref(status));
        for (unit_record& r : units) {
            r.station = station;
            writer.submit(r);
            writer.flush();
        }
        EXPECT_TRUE(poll_until([&] { return writer.sent() == units.size(); }));
        // The station's day as it shows once the server's numbers are in its file.
        EXPECT_TRUE(poll_until([&] { return status.get().waiting_for_server == 0; }));
        return status.get();
    };
    record_at("A", {unit("SN1", unit_outcome::fail, 0), unit("SN2", unit_outcome::pass, 1)});
    const results::writer_status b =
        record_at("B", {unit("SN1", unit_outcome::pass, 2), unit("SN1", unit_outcome::pass, 3),
                        unit("", unit_outcome::fail, 4)});

    std::string error;
    auto store = results::postgres_store::connect(server.url(), error);
    ASSERT_NE(store, nullptr) << error;
    std::vector<unit_record> all;
    ASSERT_TRUE(store->read_all(all, error)) << error;
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].retest, 0);
    EXPECT_EQ(all[2].retest, 1) << "tested first at station A";
    EXPECT_EQ(all[2].previous_outcome, "FAIL");
    EXPECT_EQ(all[3].retest, 2);
    EXPECT_EQ(all[3].previous_outcome, "PASS");
    EXPECT_EQ(all[4].retest, 0) << "a unit without a serial is nobody's retest";

    // Station B's day: its three units, newest first; SN1 was no first test there.
    ASSERT_EQ(b.day.last.size(), 3u);
    EXPECT_EQ(b.day.last[0].unit_serial, "");
    EXPECT_EQ(b.day.counts[unit_outcome::pass], 2);
    EXPECT_EQ(b.day.yields.first_tests, 1);
    EXPECT_EQ(b.day.yields.first_passed, 0);
    EXPECT_EQ(b.day.yields.units, 2);
    EXPECT_EQ(b.day.yields.units_passed, 1);
}
