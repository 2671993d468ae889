// The unit records in their databases: a real SQLite file and a real PostgreSQL server, the
// writer thread between them, and the CSV export and summary.
#include "app/analyze_command.h"
#include "app/results_command.h"
#include "pg_server.h"
#include "platform/input_source.h"
#include "poll_until.h"
#include "render_support.h"
#include "results/finding_text.h"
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

namespace {

// Every field set, and text that quoting, escaping or encoding could spoil.
unit_record sample_record(int n, std::int64_t started_ms = 1'765'000'000'000) {
    unit_record r;
    r.station = "line-3";
    r.started_ms = started_ms + n * 60'000;
    r.ended_ms = r.started_ms + 42'123;
    r.record_id = new_record_id(r.station, r.started_ms);
    r.bus = "usb";
    r.vendor = 0x1d57;
    r.product = 0xfa60 + n;
    r.name = "滑鼠 \"Pro\", 8K; n=" + std::to_string(n);
    r.serial = n % 2 ? "SN-000" + std::to_string(n) : "";
    r.maker_identity = n % 2 ? 0x1234 : -1;
    r.firmware = n % 2 ? 0x0105 : -1;
    r.items = {{"left", true, 3, 1}, {"key ,", n % 2 == 0}, {"report rate", true, 7990, 900}};
    r.figures.peak_rate = 8000;
    r.figures.median_rate = 7990;
    r.figures.presses = {3, 2, 1, 0, n};
    r.figures.wheel_up = 4;
    r.figures.wheel_down = 5;
    r.figures.tilt_left = 1;
    r.figures.tilt_right = 2;
    r.figures.button_chatter = n % 3;
    r.figures.key_chatter = 1;
    r.figures.wheel_bounces = 2;
    r.figures.lost = 5'000'000'000ull; // past 32 bits
    r.figures.keys_pressed = 104;
    r.outcome = n % 2 == 0 ? unit_outcome::pass : unit_outcome::fail;
    if (!r.passed())
        r.findings = {{finding_kind::chatter, "left", 3, 0, 2500},
                      {finding_kind::missing_item, "key ,", 0, 1},
                      {finding_kind::missing_item, "wheel up", 1, 3}};
    r.reasons = findings_text(r.findings, texts::english());
    r.plan = "testplan.ini";
    r.plan_checksum = std::string(64, 'a');
    r.source = n == 2 ? "demo.events" : "";
    r.program_version = "1.2.3";
    r.unit_serial = "SN\"'; DROP TABLE units;--<b>" + std::to_string(n);
    r.operator_name = "王 <script>";
    r.work_order = "=WO,1";
    r.retest = n % 2;
    r.previous_outcome = r.retest ? "FAIL" : "";
    r.switch_faults = {{"left button", 2, {1200, 800}}, {"key \"F12\"", 1, {4000}}};
    // The sensor along the jig (a deceleration), or only why the timing gave no rate.
    if (n % 2) {
        r.sensor.acceleration_percent = -2.35;
        r.sensor.slow_m_per_s = 0.101;
        r.sensor.fast_m_per_s = 1.25;
        r.sensor.jitter_um = 12.5;
        r.sensor.pinned_at = -128;
        r.sensor.pinned_reports = 7;
        r.sensor.rate_hz = 7999.875;
        r.sensor.rate_uncertainty_hz = 0.0012;
    } else {
        r.sensor.rate_withheld = "only 12 steady intervals, \"20\" needed";
    }
    r.sensor.stamps = platform::kernel_stamps.name;
    r.sensor.stamp_resolution_us = 0.1;
    return r;
}

// As the writer stores a record whose serial it has not seen before.
unit_record first_test(unit_record r) {
    r.retest = 0;
    r.previous_outcome.clear();
    return r;
}

std::string sqlite_pragma(const std::string& path, const char* pragma) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, pragma, -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// The writer's last word, as the window gets it.
struct status_log {
    std::mutex lock;
    results::writer_status last;
    void operator()(const results::writer_status& s) {
        std::lock_guard lk(lock);
        last = s;
    }
    results::writer_status get() {
        std::lock_guard lk(lock);
        return last;
    }
};

// What `say` says when it runs as 'nobody', in a child process: the user who may only read.
// Needs root.
std::string said_as_nobody(const std::function<std::string()>& say) {
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        const std::string said = say();
        _exit(write(out[1], said.data(), said.size()) < 0 ? 4 : 0);
    }
    close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return said;
}

// Opens the file as a user who may only read it: as root, in a child that is 'nobody'.
std::string open_error_as_reader(const std::string& path) {
    if (geteuid() != 0) {
        std::string error;
        EXPECT_EQ(results::sqlite_store::open(path, error), nullptr);
        return error;
    }
    return said_as_nobody([&] {
        std::string error;
        return results::sqlite_store::open(path, error) ? std::string("opened") : error;
    });
}

} // namespace

TEST(sqlite_results, records_round_trip_through_the_file) {
    temp_folder folder;
    const std::string path = folder.file("new/folder/results.db"); // made on first use
    std::vector<unit_record> written = {sample_record(0), sample_record(1), sample_record(2)};
    {
        std::string error;
        auto store = results::sqlite_store::open(path, error);
        ASSERT_NE(store, nullptr) << error;
        for (const unit_record& r : written)
            ASSERT_TRUE(store->insert(r, false, error)) << error;
        ASSERT_TRUE(store->insert(written[1], false, error)) << "a record sent twice";
    }
    EXPECT_EQ(sqlite_pragma(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(sqlite_pragma(path, "PRAGMA user_version"),
              std::to_string(results::sqlite_store::schema_version));
    std::string error;
    const auto reader = results::sqlite_store::open_existing(path, error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<unit_record> back;
    ASSERT_TRUE(reader->read(0, true, back, error)) << error;
    EXPECT_EQ(back, written);
    back.clear();
    ASSERT_TRUE(reader->read(written[1].started_ms, true, back, error));
    EXPECT_EQ(back, std::vector<unit_record>(written.begin() + 1, written.end()));
    // The third unit came from a recording: no production figure counts it unless asked.
    back.clear();
    ASSERT_TRUE(reader->read(0, false, back, error));
    EXPECT_EQ(back, std::vector<unit_record>(written.begin(), written.begin() + 2));
    const outcome_counts c =
        reader->count("line-3", written[0].started_ms, written[2].started_ms + 1);
    EXPECT_EQ(c.total(), 2);
    EXPECT_EQ(c[unit_outcome::pass], 1);
    EXPECT_EQ(c[unit_outcome::fail], 1);
    EXPECT_EQ(reader->count("other station", 0, INT64_MAX).total(), 0);
}

// A damaged, foreign, newer or read-only file: the writer says why (standard error and the
// window) and the tests go on without records; the file is left as it was.
// Several stations' programs started at once on a new results file: each makes or finds the
// tables and records its units; none stops with "table units already exists".
TEST(sqlite_results, several_processes_on_a_new_file_all_record) {
    temp_folder folder;
    const std::string path = folder.file("new/results.db");
    constexpr int processes = 6, records_each = 5;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            std::string error;
            auto store = results::sqlite_store::open(path, error);
            if (!store) {
                std::fprintf(stderr, "child: %s\n", error.c_str());
                _exit(1);
            }
            for (int n = 0; n < records_each; ++n)
                if (!store->insert(sample_record(p * records_each + n), false, error))
                    _exit(2);
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::string error;
    const auto reader = results::sqlite_store::open_existing(path, error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<unit_record> all;
    ASSERT_TRUE(reader->read(0, true, all, error)) << error;
    EXPECT_EQ(all.size(), static_cast<std::size_t>(processes * records_each));
}

// A file of the first version is brought up to this one in place: its records keep every
// value, and get an outcome from whether they passed.
TEST(sqlite_results, a_first_version_file_is_upgraded_in_place) {
    temp_folder folder;
    const std::string path = folder.file("v1.db");
    {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE units (record_id TEXT PRIMARY KEY, station TEXT, started_ms "
                     "INTEGER, ended_ms INTEGER, bus TEXT, vendor INTEGER, product INTEGER, name "
                     "TEXT, serial TEXT, maker_identity INTEGER, firmware INTEGER, items TEXT, "
                     "peak_rate INTEGER, median_rate INTEGER, left_presses INTEGER, right_presses "
                     "INTEGER, middle_presses INTEGER, side_presses INTEGER, extra_presses "
                     "INTEGER, wheel_up INTEGER, wheel_down INTEGER, tilt_left INTEGER, tilt_right "
                     "INTEGER, button_chatter INTEGER, key_chatter INTEGER, wheel_bounces "
                     "INTEGER, lost_reports INTEGER, keys_pressed INTEGER, passed INTEGER, reasons "
                     "TEXT, upload_pending INTEGER NOT NULL DEFAULT 0);"
                     "INSERT INTO units VALUES ('a', 'line-3', 1765000000000, 1765000001000, "
                     "'usb', 7504, 64096, 'Mouse', '', NULL, NULL, '[]', 1000, 990, 1, 1, 0, 0, 0, "
                     "0, 0, 0, 0, 0, 0, 0, 0, 0, 1, '', 0);"
                     "INSERT INTO units VALUES ('b', 'line-3', 1765000002000, 1765000003000, "
                     "'usb', 7504, 64096, 'Mouse', '', NULL, NULL, '[]', 1000, 990, 1, 0, 0, 0, 0, "
                     "0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 'chatter 3', 0);"
                     "PRAGMA user_version = 1;",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    if (geteuid() == 0) {
        // A reader who may not write it reads it as it stands, as the upgrade would have it.
        chmod(folder.path.c_str(), 0755);
        chmod(path.c_str(), 0644);
        const std::string said = said_as_nobody([&] {
            std::string error;
            auto reader = results::sqlite_store::open_existing(path, error);
            std::vector<unit_record> all;
            if (!reader || !reader->read(0, true, all, error))
                return error;
            return std::to_string(all.size()) + " " + outcome_name(all[1].outcome) + " " +
                   std::to_string(all[1].retest) + " " + all[1].reasons;
        });
        EXPECT_EQ(said, "2 FAIL 0 chatter 3");
        EXPECT_EQ(sqlite_pragma(path, "PRAGMA user_version"), "1") << "left as it was";
    }
    std::string error;
    const auto store = results::sqlite_store::open(path, error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_EQ(sqlite_pragma(path, "PRAGMA user_version"),
              std::to_string(results::sqlite_store::schema_version));
    std::vector<unit_record> back;
    ASSERT_TRUE(store->read(0, false, back, error)) << error;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].outcome, unit_outcome::pass);
    EXPECT_EQ(back[1].outcome, unit_outcome::fail);
    EXPECT_EQ(back[1].reasons, "chatter 3");
    EXPECT_EQ(back[1].figures.button_chatter, 3);
    EXPECT_EQ(back[0].name, "Mouse");
    EXPECT_EQ(back[1].retest, 0);
    EXPECT_EQ(back[1].unit_serial, "");
    EXPECT_TRUE(back[1].switch_faults.empty());
    ASSERT_TRUE(store->insert(sample_record(1), false, error)) << error;
}

// Reading never changes a file, whatever its version: during an upgrade of a line, stations
// of the earlier version go on writing it, and rows they write into a file this version
// upgraded are read too, their missing columns as the upgrade fills them.
TEST(sqlite_results, reading_changes_no_file_and_rows_of_older_versions_are_read) {
    temp_folder folder;
    const std::string path = folder.file("v2.db");
    const std::string v1_columns =
        "record_id, station, started_ms, ended_ms, bus, vendor, product, name, serial, "
        "maker_identity, firmware, items, peak_rate, median_rate, left_presses, right_presses, "
        "middle_presses, side_presses, extra_presses, wheel_up, wheel_down, tilt_left, tilt_right, "
        "button_chatter, key_chatter, wheel_bounces, lost_reports, keys_pressed, passed, reasons";
    const auto v1_row = [](const char* id, int passed) {
        return std::string("'") + id +
               "', 'old', 1765000000000, 1765000001000, 'usb', 1, 2, 'M', "
               "'', NULL, NULL, '[]', 1000, 990, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, " +
               std::to_string(passed) + ", ''";
    };
    const auto run = [&](const std::string& sql) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        char* why = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &why);
        const std::string said = why ? why : "";
        sqlite3_free(why);
        sqlite3_close(db);
        return rc == SQLITE_OK ? std::string() : said;
    };
    ASSERT_EQ(run("CREATE TABLE units (" + v1_columns +
                  ", upload_pending INTEGER NOT NULL DEFAULT 0);"
                  "ALTER TABLE units ADD COLUMN outcome TEXT; ALTER TABLE units ADD COLUMN plan "
                  "TEXT; ALTER TABLE units ADD COLUMN plan_checksum TEXT; ALTER TABLE units ADD "
                  "COLUMN source TEXT;"
                  "INSERT INTO units (" +
                  v1_columns + ", outcome, plan, plan_checksum, source) VALUES (" + v1_row("a", 1) +
                  ", 'PASS', '', '', '');PRAGMA user_version = 2;"),
              "");
    const std::string before = read_test_file(path);
    {
        std::string error;
        auto reader = results::sqlite_store::open_existing(path, error);
        ASSERT_NE(reader, nullptr) << error;
        std::vector<unit_record> all;
        ASSERT_TRUE(reader->read(0, true, all, error)) << error;
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].outcome, unit_outcome::pass);
    }
    EXPECT_EQ(sqlite_pragma(path, "PRAGMA user_version"), "2");
    EXPECT_EQ(read_test_file(path), before) << "a read changed the file";

    // A station of this version upgrades it; one of version 2 and one of version 1 go on.
    {
        std::string error;
        auto writer = results::sqlite_store::open(path, error);
        ASSERT_NE(writer, nullptr) << error;
        ASSERT_TRUE(writer->insert(sample_record(0), false, error)) << error;
    }
    ASSERT_EQ(run("INSERT INTO units (" + v1_columns + ", outcome, plan, plan_checksum, source) " +
                  "VALUES (" + v1_row("b", 0) + ", 'FAIL', '', '', '');" + "INSERT INTO units (" +
                  v1_columns + ") VALUES (" + v1_row("c", 0) + ")"),
              "");
    std::string error;
    auto reader = results::sqlite_store::open_existing(path, error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<unit_record> all;
    ASSERT_TRUE(reader->read(0, true, all, error)) << error;
    ASSERT_EQ(all.size(), 4u);
    std::map<std::string, unit_record> by_id;
    for (const unit_record& r : all)
        by_id[r.record_id] = r;
    EXPECT_EQ(by_id["b"].outcome, unit_outcome::fail);
    EXPECT_EQ(by_id["b"].retest, 0);
    EXPECT_TRUE(by_id["b"].switch_faults.empty());
    EXPECT_EQ(by_id["c"].outcome, unit_outcome::fail) << "version 1 wrote passed = 0";
    EXPECT_EQ(by_id["c"].unit_serial, "");
}

// A reader who may not write the folder reads the file alone only when no station has it open;
// while one writes it (its log beside it, which the reader may not use) the reader is told,
// not given old or torn records.
TEST(sqlite_results, a_reader_who_cannot_use_the_log_is_told_not_given_old_records) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to read as another user";
    temp_folder folder;
    const std::string path = folder.file("results.db");
    std::string error;
    auto station = results::sqlite_store::open(path, error);
    ASSERT_NE(station, nullptr) << error;
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(station->insert(sample_record(n), false, error)) << error;
    chmod(folder.path.c_str(), 0755);
    chmod(path.c_str(), 0644);
    // The station's log and index as a station with a strict umask makes them.
    chmod((path + "-wal").c_str(), 0600);
    chmod((path + "-shm").c_str(), 0600);
    const auto read_as_nobody = [&] {
        return said_as_nobody([&] {
            std::string why;
            auto reader = results::sqlite_store::open_existing(path, why);
            std::vector<unit_record> all;
            return reader && reader->read(0, true, all, why) ? std::to_string(all.size()) : why;
        });
    };
    const std::string said = read_as_nobody();
    EXPECT_NE(said.find("while a station writes it"), std::string::npos) << said;
    station.reset(); // the station ends: its log is folded into the file and removed
    EXPECT_EQ(read_as_nobody(), "3");
}

TEST(sqlite_results, a_file_that_cannot_take_records_is_said_and_left_alone) {
    temp_folder folder;
    const std::string garbage(4096, 'x');
    struct file_case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* reason;
    };
    const auto with_sql = [](const char* sql) {
        return [sql](const std::string& path) {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            sqlite3_close(db);
        };
    };
    const file_case cases[] = {
        {"damaged", [&](const std::string& p) { std::ofstream(p) << garbage; },
         "file is not a database"},
        {"foreign", with_sql("CREATE TABLE orders (id INTEGER)"), "not a results file"},
        {"newer", with_sql("PRAGMA user_version = 9"), "newer version of testap"},
    };
    for (const file_case& c : cases) {
        const std::string path = folder.file(std::string(c.name) + ".db");
        c.make(path);
        const std::string before = read_test_file(path);
        status_log status;
        painted_window window(1024, 768);
        {
            results::record_writer writer({path, "", "line-3"}, [&](const auto& s) {
                status(s);
                window.dlg.unit_view().set_results(s.today, s.day.yields, s.problem);
            });
            EXPECT_TRUE(writer.submit(sample_record(0)));
            writer.flush();
            EXPECT_EQ(writer.written(), 0u) << c.name;
        }
        const std::string problem = status.get().problem;
        EXPECT_NE(problem.find(path), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_NE(problem.find("the tests go on without"), std::string::npos) << problem;
        EXPECT_TRUE(read_test_file(path) == before) << c.name << " was changed";
        // The window says it in its own line, in the warning colour.
        const gfx::rect line = window.dlg.unit_view().problem_area();
        const gfx::surface& shown = window.paint_all();
        int warm = 0;
        for (int x = line.x; x < line.x + 300; ++x)
            for (int y = line.y; y < line.bottom(); ++y)
                warm += (shown.pixel(x, y) & 0xFF0000) > 0x800000 ? 1 : 0;
        EXPECT_GT(warm, 20) << c.name;
    }

    // Read-only to the user who runs the program.
    const std::string locked = folder.file("locked.db");
    {
        std::string error;
        auto store = results::sqlite_store::open(locked, error);
        ASSERT_NE(store, nullptr) << error;
        ASSERT_TRUE(store->insert(sample_record(0), false, error));
    }
    chmod(folder.path.c_str(), 0755);
    chmod(locked.c_str(), 0444);
    const std::string error = open_error_as_reader(locked);
    EXPECT_NE(error.find(locked), std::string::npos) << error;
    EXPECT_NE(error.find("read"), std::string::npos) << error;
}

// Another user, who may only read the file and its folder, exports and sums up the records:
// reading needs no write access, even to a file in WAL mode.
TEST(sqlite_results, a_reader_without_write_access_reads_the_records) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to read as another user";
    temp_folder folder;
    const std::string path = folder.file("results.db");
    {
        std::string error;
        auto store = results::sqlite_store::open(path, error);
        ASSERT_NE(store, nullptr) << error;
        for (int n = 0; n < 3; ++n)
            ASSERT_TRUE(store->insert(sample_record(n), false, error)) << error;
    }
    chmod(folder.path.c_str(), 0755);
    chmod(path.c_str(), 0644);
    const std::string said = said_as_nobody([&] {
        std::string error;
        auto reader = results::sqlite_store::open_existing(path, error);
        std::vector<unit_record> all;
        return reader && reader->read(0, true, all, error) ? std::to_string(all.size()) : error;
    });
    EXPECT_EQ(said, "3");
}

// The results disk fills up: records wait in memory, say so, and reach the file in order once
// there is room again; nothing is dropped. On a small tmpfs of the test's own.
TEST(sqlite_results, records_wait_through_a_full_disk_and_are_written_in_order) {
    temp_folder folder;
    const std::string disk = folder.file("disk");
    std::filesystem::create_directory(disk);
    if (geteuid() != 0 || std::system(("mount -t tmpfs -o size=256k tmpfs " + disk).c_str()) != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // Unmounted however the test ends.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> mounted(
        &disk, [](const std::string* d) {
            // Best effort: a disk left mounted goes with the machine.
            if (std::system(("umount " + *d).c_str()) != 0)
                std::fprintf(stderr, "could not unmount %s\n", d->c_str());
        });
    const std::string path = disk + "/results.db";
    {
        status_log status;
        results::writer_settings settings{path, "", "line-3"};
        settings.write_retry_interval = std::chrono::milliseconds(20);
        results::record_writer writer(settings, [&](const auto& s) { status(s); });
        ASSERT_TRUE(writer.submit(sample_record(0)));
        writer.flush();
        ASSERT_EQ(writer.written(), 1u);
        // Fill the disk to its last byte.
        {
            std::ofstream filler(disk + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size()))
                ;
        }
        for (int n = 1; n <= 8; ++n)
            ASSERT_TRUE(writer.submit(sample_record(n)));
        writer.flush();
        EXPECT_LT(writer.written(), 9u);
        EXPECT_TRUE(poll_until([&] {
            return status.get().problem.find("wait to be written") != std::string::npos;
        })) << status.get().problem;
        // Waiting is waiting: the writer looks again at its retry time, not all the time.
        const auto cpu_ms = [] {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
                   (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
        };
        const double before = cpu_ms();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_LT(cpu_ms() - before, 250.0) << "the writer spins while records wait";
        std::filesystem::remove(disk + "/filler");
        EXPECT_TRUE(poll_until([&] { return writer.written() == 9u; })) << writer.written();
        EXPECT_TRUE(poll_until([&] { return status.get().problem.empty(); }));
    }
    {
        std::string error;
        const auto reader = results::sqlite_store::open_existing(path, error);
        ASSERT_NE(reader, nullptr) << error;
        std::vector<unit_record> all;
        ASSERT_TRUE(reader->read(0, true, all, error)) << error;
        ASSERT_EQ(all.size(), 9u);
        for (int n = 0; n < 9; ++n)
            EXPECT_EQ(all[static_cast<std::size_t>(n)].product, 0xfa60 + n) << "in order";
    }
}

// Records that wait for room on the disk are in the journal too: a station killed meanwhile
// loses none, and its next start writes them and says so. On a small tmpfs of the test's own.
TEST(sqlite_results, records_held_back_by_a_full_disk_survive_a_kill) {
    temp_folder folder;
    const std::string disk = folder.file("disk");
    std::filesystem::create_directory(disk);
    if (geteuid() != 0 || std::system(("mount -t tmpfs -o size=512k tmpfs " + disk).c_str()) != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::unique_ptr<const std::string, void (*)(const std::string*)> mounted(
        &disk, [](const std::string* d) {
            // Best effort: a disk left mounted goes with the machine.
            if (std::system(("umount " + *d).c_str()) != 0)
                std::fprintf(stderr, "could not unmount %s\n", d->c_str());
        });
    const std::string path = disk + "/results.db";
    results::writer_settings settings{path, "", "line-3"};
    settings.journal_size = 64 * 1024;
    const pid_t child = fork();
    if (child == 0) {
        status_log status;
        results::record_writer writer(settings, [&](const auto& s) { status(s); });
        writer.submit(sample_record(0));
        writer.flush();
        {
            std::ofstream filler(disk + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size()))
                ;
        }
        for (int n = 1; n <= 5; ++n)
            writer.submit(sample_record(n));
        writer.flush();
        const bool held = status.get().problem.find("5 result(s) wait") != std::string::npos &&
                          status.get().problem.find("in memory only") == std::string::npos;
        std::raise(held ? SIGKILL : SIGABRT);
    }
    int how = 0;
    ASSERT_EQ(waitpid(child, &how, 0), child);
    ASSERT_TRUE(WIFSIGNALED(how) && WTERMSIG(how) == SIGKILL)
        << "the five records were not held in the journal";
    std::filesystem::remove(disk + "/filler");
    {
        status_log status;
        results::record_writer writer(settings, [&](const auto& s) { status(s); });
        EXPECT_TRUE(poll_until([&] { return writer.written() == 5u; })) << writer.written();
        EXPECT_TRUE(poll_until([&] {
            return status.get().problem.find("5 result(s) of an earlier run") != std::string::npos;
        })) << status.get().problem;
        // Said until this run's first unit.
        writer.submit(sample_record(6));
        writer.flush();
        EXPECT_EQ(status.get().problem, "");
    }
    std::string error;
    const auto reader = results::sqlite_store::open_existing(path, error);
    ASSERT_NE(reader, nullptr) << error;
    std::vector<unit_record> all;
    ASSERT_TRUE(reader->read(0, true, all, error)) << error;
    ASSERT_EQ(all.size(), 7u);
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(all[static_cast<std::size_t>(n)].product, 0xfa60 + n) << "in order";
}

// A journal cut anywhere (the power goes mid-write, a byte goes bad) gives back whole records
// only, the ones before the cut, each as it was kept; a cleared journal gives back none.
TEST(record_journal, a_cut_journal_gives_back_the_whole_records_before_the_cut) {
    temp_folder folder;
    const std::string results_path = folder.file("results.db");
    std::vector<unit_record> kept;
    std::uintmax_t used = 0;
    {
        std::string error;
        auto j = results::record_journal::open(results_path, error, 64 * 1024);
        ASSERT_NE(j, nullptr) << error;
        EXPECT_TRUE(j->recovered().empty());
        for (int n = 0; n < 6; ++n) {
            unit_record r = sample_record(n);
            r.plan_text = "[mouse]\nbuttons = left\n";
            ASSERT_TRUE(j->keep(r));
            kept.push_back(r);
        }
    }
    const std::string journal = results_path + ".journal";
    const std::string whole = read_test_file(journal);
    {
        std::string error;
        auto j = results::record_journal::open(results_path, error, 64 * 1024);
        ASSERT_NE(j, nullptr) << error;
        ASSERT_EQ(j->recovered(), kept) << "every field, the plan's text too";
    }
    // Where the entries end.
    used = whole.find(std::string(20, '\0'), 16);
    ASSERT_NE(used, std::string::npos);
    std::mt19937 random(11);
    for (int trial = 0; trial < 200; ++trial) {
        std::string damaged = whole;
        const std::size_t at = 16 + random() % (used - 16);
        if (trial % 2)
            damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
        else
            std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(at), damaged.end(), '\0');
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << damaged;
        std::string error;
        auto j = results::record_journal::open(results_path, error, 64 * 1024);
        ASSERT_NE(j, nullptr) << error;
        const std::vector<unit_record>& back = j->recovered();
        ASSERT_LT(back.size(), kept.size()) << "a damaged entry was taken, at byte " << at;
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_EQ(back[i], kept[i]);
    }
    // Cleared, and kept again: only what was kept after the clear comes back.
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << whole;
    {
        std::string error;
        auto j = results::record_journal::open(results_path, error, 64 * 1024);
        ASSERT_NE(j, nullptr) << error;
        ASSERT_TRUE(j->clear());
        ASSERT_TRUE(j->keep(kept[5]));
    }
    {
        std::string error;
        auto j = results::record_journal::open(results_path, error, 64 * 1024);
        ASSERT_NE(j, nullptr) << error;
        EXPECT_EQ(j->recovered(), std::vector<unit_record>{kept[5]});
    }

    // A second writer's journal, left by a writer that ended, is taken by the next one to
    // start, with the first's; once written, both are empty.
    {
        std::string error;
        auto first = results::record_journal::open(results_path, error, 64 * 1024);
        ASSERT_NE(first, nullptr) << error;
        auto second = results::record_journal::open(results_path, error, 64 * 1024);
        ASSERT_NE(second, nullptr) << error;
        EXPECT_TRUE(second->recovered().empty()) << "the first holds the records";
        ASSERT_TRUE(second->keep(kept[2]));
        ASSERT_TRUE(first->clear());
    }
    EXPECT_TRUE(std::filesystem::exists(journal + "-2"));
    std::string error;
    {
        auto next = results::record_journal::open(results_path, error, 64 * 1024);
        ASSERT_NE(next, nullptr) << error;
        EXPECT_EQ(next->recovered(), std::vector<unit_record>{kept[2]});
        ASSERT_TRUE(next->clear());
    }
    auto after = results::record_journal::open(results_path, error, 64 * 1024);
    ASSERT_NE(after, nullptr) << error;
    EXPECT_TRUE(after->recovered().empty());
}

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

TEST(record_exports, csv_is_one_line_a_unit_and_never_a_formula) {
    unit_record r = sample_record(1);
    r.name = "=HYPERLINK(\"http://x\")";
    r.serial = "@SUM(1)";
    unit_record wide = sample_record(3);
    wide.name = "\xEF\xBC\x9D"
                "1+1";                      // a full-width = that spreadsheets take for one
    wide.serial = "SN1;=cmd|' /C calc'!A0"; // split at the semicolon, a formula
    std::ostringstream out;
    results::write_csv({r, sample_record(2), wide}, out);
    const std::string csv = out.str();
    EXPECT_NE(csv.find(",'\xEF\xBC\x9D"
                       "1+1,"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",\"SN1;=cmd|' /C calc'!A0\","), std::string::npos) << csv;
    EXPECT_TRUE(csv.starts_with("started,ended,record_id,station,started_ms,"));
    EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"http://x\"\")\","), std::string::npos) << csv;
    EXPECT_NE(csv.find(",'@SUM(1),"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",5000000000,"), std::string::npos) << csv;
    // Four lines: the heading and three units, whatever the names hold.
    int lines = 0;
    for (std::size_t at = 0; (at = csv.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    EXPECT_EQ(lines, 4);
}

// Names from devices and stations reach a terminal through the summary and an export to
// standard output: no escape sequence acts there, and a tab cannot split a cell into a formula.
TEST(record_exports, device_names_cannot_act_on_a_terminal_or_a_spreadsheet) {
    temp_folder folder;
    folder.write("testap.ini", "[results]\nfile = " + folder.file("results.db") + "\n");
    {
        std::string error;
        auto store = results::sqlite_store::open(folder.file("results.db"), error);
        ASSERT_NE(store, nullptr) << error;
        unit_record r = sample_record(0);
        r.name = "Mouse\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                 "31m";
        r.station = "line\x1b[31m-3";
        r.serial = "x\t=1+1";
        r.outcome = unit_outcome::fail;
        r.findings = {{finding_kind::chatter, "left\x1b[5m", 3, 0, 2500}};
        r.reasons = findings_text(r.findings, texts::english());
        ASSERT_TRUE(store->insert(r, false, error)) << error;
    }
    const auto printed = [&](bool summary) {
        results_options o;
        o.settings = settings_files("", folder.path + "/", {});
        o.summary = summary;
        if (!summary)
            o.export_path = "-";
        std::fflush(stdout);
        const int saved = dup(1);
        const std::string out = folder.file("stdout.txt");
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        close(file);
        const int code = run_results_command(o);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        EXPECT_EQ(code, 0);
        return read_test_file(out);
    };
    for (const bool summary : {true, false}) {
        const std::string text = printed(summary);
        SCOPED_TRACE(summary ? "summary" : "export");
        EXPECT_NE(text.find("left"), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
        if (!summary) {
            EXPECT_NE(text.find(",\"x\t=1+1\","), std::string::npos) << text;
        }
    }
}

TEST(record_exports, the_summary_counts_days_and_ranks_reasons) {
    const std::int64_t day1 = *results::local_date_ms("2026-12-14") + 9 * 3'600'000;
    const std::int64_t day2 = *results::local_date_ms("2026-12-15") + 9 * 3'600'000;
    std::vector<unit_record> records;
    const auto unit = [&](std::int64_t at, std::vector<finding> findings, const char* serial = "",
                          int retest = 0) {
        unit_record r = sample_record(0, at);
        r.outcome = findings.empty() ? unit_outcome::pass : unit_outcome::fail;
        r.findings = std::move(findings);
        r.unit_serial = serial;
        r.retest = retest;
        records.push_back(r);
    };
    const finding f12 = {finding_kind::missing_item, "key F12", 0, 1};
    unit(day1, {});
    unit(day1, {{finding_kind::chatter, "left", 2, 0, 3000},
                {finding_kind::missing_item, "wheel down", 1, 3},
                f12});
    unit(day2, {f12}, "SN1");
    // Another figure of the same cause is the same cause.
    unit(day2, {{finding_kind::low_report_rate, "report rate", 480, 900},
                {finding_kind::missing_item, "wheel down", 0, 3}});
    unit(day2, {}, "SN1", 1); // SN1 passed when tested again
    const std::string text = results::summary_text(records);
    // Day two: two units first tested, neither passed then; SN1 passed in the end.
    EXPECT_NE(
        text.find(
            "2026-12-14         2       1       1       0       0       50.0%   50.0%       2"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            "2026-12-15         3       1       2       0       0        0.0%   50.0%       2"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\nproduct "), std::string::npos) << text;
    EXPECT_NE(text.find("\nstation "), std::string::npos) << text;
    EXPECT_NE(text.find("     2  missing wheel down\n"), std::string::npos) << text;
    EXPECT_NE(text.find("     2  missing key F12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("     1  report rate too low\n"), std::string::npos) << text;
    EXPECT_NE(text.find("     1  left button chatter\n"), std::string::npos) << text;
    EXPECT_LT(text.find("missing key F12"), text.find("report rate")) << text;
    for (const char* bad : {"2026-02-30", "2026-13-01", "26-12-01", "2026-12-1x", ""})
        EXPECT_FALSE(results::local_date_ms(bad)) << bad;
}

// The command line reads the station's file named in testap.ini.
TEST(record_exports, export_writes_the_file_whole_and_says_what_is_missing) {
    temp_folder folder;
    folder.write("testap.ini", "[results]\nfile = " + folder.file("results.db") + "\n");
    results_options o;
    o.settings = settings_files("", folder.path + "/", {});
    o.export_path = folder.file("out.csv");
    EXPECT_EQ(run_results_command(o), 1) << "no results file yet";
    {
        std::string error;
        auto store = results::sqlite_store::open(folder.file("results.db"), error);
        ASSERT_NE(store, nullptr) << error;
        for (int n = 0; n < 3; ++n)
            store->insert(sample_record(n), false, error);
    }
    o.since = "2000-01-01";
    EXPECT_EQ(run_results_command(o), 0);
    const std::string csv = read_test_file(folder.file("out.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << "the replayed unit left out";
    EXPECT_FALSE(std::filesystem::exists(folder.file("out.csv.partial")));
    o.include_recordings = true;
    EXPECT_EQ(run_results_command(o), 0);
    const std::string all = read_test_file(folder.file("out.csv"));
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4);
    EXPECT_NE(all.find("demo.events"), std::string::npos);
    o.since = "yesterday";
    EXPECT_EQ(run_results_command(o), 2);
}

// An export replaces a regular file only (following a link to it); it writes straight into a
// FIFO, and refuses a folder or a device, which it leaves as they were.
TEST(record_exports, export_replaces_only_a_file_and_writes_into_a_fifo) {
    temp_folder folder;
    folder.write("testap.ini", "[results]\nfile = " + folder.file("results.db") + "\n");
    {
        std::string error;
        auto store = results::sqlite_store::open(folder.file("results.db"), error);
        ASSERT_NE(store, nullptr) << error;
        for (int n = 0; n < 2; ++n)
            ASSERT_TRUE(store->insert(sample_record(n), false, error)) << error;
    }
    results_options o;
    o.settings = settings_files("", folder.path + "/", {});
    const auto export_to = [&](const std::string& path) {
        o.export_path = path;
        return run_results_command(o);
    };
    // A link to a file: the file gets the records, the link stays a link.
    folder.write("real.csv", "old");
    ASSERT_EQ(symlink(folder.file("real.csv").c_str(), folder.file("link.csv").c_str()), 0);
    EXPECT_EQ(export_to(folder.file("link.csv")), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.csv")));
    EXPECT_NE(read_test_file(folder.file("real.csv")).find("record_id"), std::string::npos);
    // A FIFO is read as it is written, and stays a FIFO.
    const std::string fifo = folder.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string piped;
    std::thread reader([&] { piped = read_test_file(fifo); });
    EXPECT_EQ(export_to(fifo), 0);
    reader.join();
    EXPECT_EQ(std::count(piped.begin(), piped.end(), '\n'), 3);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // A folder and a device that is no terminal are refused, and stay what they were.
    EXPECT_EQ(export_to(folder.path), 1);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path));
    EXPECT_EQ(export_to("/dev/full"), 1);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// Every output a user names (the export, the report, the plot, the intervals) goes one checked
// way: nothing but a regular file is replaced, and that without following a link someone else
// planted; the replaced file keeps its mode; a device, a folder or a FIFO nobody reads is
// refused at once and left as it was.
TEST(outputs, every_output_goes_one_checked_way) {
    temp_folder folder;
    folder.write("testap.ini", "[results]\nfile = " + folder.file("results.db") + "\n");
    {
        std::string error;
        auto store = results::sqlite_store::open(folder.file("results.db"), error);
        ASSERT_NE(store, nullptr) << error;
        ASSERT_TRUE(store->insert(sample_record(0), false, error)) << error;
    }
    const std::string recording =
        std::string(TESTAP_DEVICE_DATA) + "/evemu/Logitech_K400_Plus.events";
    const struct {
        const char* name;
        std::function<int(const std::string&)> write_to;
    } outputs[] = {
        {"--results-export",
         [&](const std::string& path) {
             results_options o;
             o.settings = settings_files("", folder.path + "/", {});
             o.export_path = path;
             return run_results_command(o);
         }},
        {"--results-report",
         [&](const std::string& path) {
             results_options o;
             o.settings = settings_files("", folder.path + "/", {});
             o.report_path = path;
             return run_results_command(o);
         }},
        {"--plot",
         [&](const std::string& path) {
             analyze_options o;
             o.source = recording;
             o.plot_path = path;
             return run_analyze(o) == analyze_bad_input ? 1 : 0;
         }},
        {"--intervals",
         [&](const std::string& path) {
             analyze_options o;
             o.source = recording;
             o.intervals_csv = path;
             return run_analyze(o) == analyze_bad_input ? 1 : 0;
         }},
    };
    const bool root = geteuid() == 0;
    const std::string shared = folder.file("shared");
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), 01777);
    folder.write("secret", "root only");
    chmod(folder.file("secret").c_str(), 0600);
    if (root) {
        ASSERT_EQ(mknod(folder.file("block").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
    }
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.name);
        // A new file, and a file replaced with its mode kept.
        const std::string out = folder.file(std::string("out") + (o.name + 2));
        EXPECT_EQ(o.write_to(out), 0);
        EXPECT_GT(std::filesystem::file_size(out), 10u);
        chmod(out.c_str(), 0640);
        EXPECT_EQ(o.write_to(out), 0);
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's mode";
        // No temporary file is left beside it.
        for (const auto& e : std::filesystem::directory_iterator(folder.path)) {
            EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
        }
        // A folder and a device that is no terminal stay what they were.
        EXPECT_EQ(o.write_to(folder.path), 1);
        EXPECT_EQ(o.write_to("/dev/full"), 1);
        if (root) {
            EXPECT_EQ(o.write_to(folder.file("block")), 1);
            EXPECT_TRUE(std::filesystem::is_block_file(folder.file("block")));
            // Another user's link in a folder anyone may write to is not followed to root's
            // file.
            const std::string planted = shared + "/" + (o.name + 2);
            ASSERT_EQ(symlink(folder.file("secret").c_str(), planted.c_str()), 0);
            ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
            EXPECT_EQ(o.write_to(planted), 1);
            EXPECT_EQ(read_test_file(folder.file("secret")), "root only");
        }
    }
    // One of the program's own open files named by /dev/fd (a pipe, a process substitution)
    // is written into as it is.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    std::string piped;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(pipe_ends[0], buf, sizeof buf)) > 0;)
            piped.append(buf, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(outputs[0].write_to("/dev/fd/" + std::to_string(pipe_ends[1])), 0);
    close(pipe_ends[1]);
    reader.join();
    close(pipe_ends[0]);
    EXPECT_NE(piped.find("record_id"), std::string::npos) << piped;
    // A FIFO that nobody reads is refused after a while, not waited on for good.
    const std::string fifo = folder.file("nobody-reads");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(outputs[2].write_to(fifo), 1);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// Figures at the ends of what a record holds (a device that reports nonsense, a file someone
// else wrote) are charted as they are, with no sum or bin running over.
TEST(record_exports, figures_at_the_ends_of_their_range_are_charted) {
    std::vector<unit_record> records;
    for (const int v : {0, 1, INT32_MAX}) {
        unit_record r = sample_record(0);
        r.record_id += std::to_string(v);
        r.figures.peak_rate = v;
        r.figures.button_chatter = r.figures.key_chatter = r.figures.wheel_bounces = v;
        records.push_back(r);
    }
    std::ostringstream out;
    write_html_report(records, {"results.db", "", 0, false}, out);
    const std::string page = out.str();
    EXPECT_NE(page.find(">0<"), std::string::npos);
    EXPECT_NE(page.find("</html>"), std::string::npos);
    EXPECT_EQ(page.find(">-"), std::string::npos) << "a label ran over into the negative";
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

// JSON Lines: one object a line, every field, text escaped whatever it holds.
TEST(record_exports, json_lines_hold_every_field) {
    std::ostringstream out;
    unit_record odd = sample_record(1);
    odd.name = "bad \xFF\xFE name\x7F"; // a device that names itself in no UTF-8
    results::write_jsonl({sample_record(0), odd}, out);
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    for (const char* field :
         {"\"record_id\":", "\"unit_serial\":\"SN\\\"'; DROP TABLE units;--<b>1\"",
          "\"operator_name\":\"王 <script>\"", "\"work_order\":\"=WO,1\"", "\"retest\":1",
          "\"program_version\":\"1.2.3\"",
          "\"items\":[{\"item\":\"left\",\"passed\":true,\"measured\":3,\"limit\":1},",
          "\"switch_faults\":[{\"switch\":\"left button\",\"count\":2,\"intervals_us\":[1200,800]}",
          "\"maker_identity\":null", "\"name\":\"bad \xEF\xBF\xBD\xEF\xBF\xBD name\\u007f\""})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
}

namespace {

// The page as headless Chromium builds it, and what its console said.
struct browsed_page {
    std::string dom, console;
};

browsed_page open_in_chromium(const std::string& html_path, const temp_folder& folder) {
    const std::string log = folder.file("chromium.log");
    const std::string command =
        "chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--user-data-dir=" +
        folder.file("profile") + " --enable-logging=stderr --v=0 --dump-dom file://" + html_path +
        " 2>" + log;
    browsed_page page;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return page;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        page.dom.append(buf, n);
    pclose(p);
    std::istringstream lines(read_test_file(log));
    for (std::string line; std::getline(lines, line);)
        if (line.find(":CONSOLE") != std::string::npos)
            page.console += line + "\n";
    return page;
}

// The text of the element with this id, as the browser has it.
std::string element_text(const std::string& dom, const std::string& id) {
    const auto at = dom.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return "(no #" + id + ")";
    const auto start = dom.find('>', at) + 1;
    return dom.substr(start, dom.find('<', start) - start);
}

} // namespace

// The report is one file a browser opens without fetching or running anything, its figures are
// those of the database, and text from devices and people stays text.
TEST(record_exports, the_html_report_opens_clean_in_a_browser_and_matches_the_records) {
    if (std::system("command -v chromium >/dev/null") != 0)
        GTEST_SKIP() << "Debian's chromium is not installed (scripts/install-deps.sh installs it)";
    temp_folder folder;
    folder.write("testap.ini", "[results]\nfile = " + folder.file("results.db") + "\n");
    std::vector<unit_record> stored;
    {
        std::string error;
        auto store = results::sqlite_store::open(folder.file("results.db"), error);
        ASSERT_NE(store, nullptr) << error;
        for (int n = 0; n < 7; ++n) {
            unit_record r = sample_record(n, 1'765'000'000'000 + (n % 3) * 86'400'000);
            r.source.clear();
            r.unit_serial = n == 5 ? sample_record(1).unit_serial : r.unit_serial;
            ASSERT_TRUE(store->insert(r, false, error)) << error;
            stored.push_back(r);
        }
    }
    results_options o;
    o.settings = settings_files("", folder.path + "/", {});
    o.report_path = folder.file("report.html");
    ASSERT_EQ(run_results_command(o), 0);
    const std::string html = read_test_file(*o.report_path);
    EXPECT_EQ(html.find("<script>"), std::string::npos) << "the operator's name stays text";
    EXPECT_NE(html.find("王 &lt;script&gt;"), std::string::npos);

    const browsed_page page = open_in_chromium(*o.report_path, folder);
    ASSERT_FALSE(page.dom.empty()) << "chromium gave no page";
    EXPECT_EQ(page.console, "") << "the console said something";
    // Units 0, 2, 4, 6 passed at their first test; 1, 3, 5 failed and were retests. Unit 5 is
    // unit 1 tested again (its serial): six units, of which 0, 2, 4 and 6 passed in the end.
    EXPECT_EQ(element_text(page.dom, "tests"), "7");
    EXPECT_EQ(element_text(page.dom, "units"), "6");
    EXPECT_EQ(element_text(page.dom, "pass"), "4");
    EXPECT_EQ(element_text(page.dom, "fail"), "3");
    EXPECT_EQ(element_text(page.dom, "first-pass"), "100.0%");
    EXPECT_EQ(element_text(page.dom, "final"), "66.7%");
    EXPECT_EQ(element_text(page.dom, "retests"), "3");
    for (const char* chart : {"per-day", "per-hour", "pareto", "reasons", "unit-table"})
        EXPECT_NE(page.dom.find(std::string("id=\"") + chart + "\""), std::string::npos) << chart;
    // One row a unit, and the heading.
    const std::string table = page.dom.substr(page.dom.find("id=\"unit-table\""));
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = table.find("<tr>", at)) != std::string::npos; ++at)
        ++rows;
    EXPECT_EQ(rows, stored.size() + 1);

    std::ostringstream chinese;
    write_html_report(stored, {"results.db", "", 0, 1028}, chinese);
    EXPECT_NE(chinese.str().find("lang=\"zh-TW\""), std::string::npos);
    EXPECT_NE(chinese.str().find("首次通過率"), std::string::npos);
    // The reasons in Chinese too: the Pareto's causes and each unit's first reason.
    EXPECT_NE(chinese.str().find("<td>左鍵 連擊</td>"), std::string::npos);
    EXPECT_NE(chinese.str().find("左鍵 連擊 \u00d73，3 ms"), std::string::npos);
    EXPECT_NE(chinese.str().find("未完成 滾輪上"), std::string::npos);
    EXPECT_EQ(chinese.str().find("left button"), std::string::npos);
    EXPECT_EQ(chinese.str().find("missing"), std::string::npos);
    EXPECT_NE(chinese.str().find("件重測，共 3 次重測"), std::string::npos);
    EXPECT_EQ(chinese.str().find("retested,"), std::string::npos);

    o.station = "no such station";
    o.until = "2000-01-01";
    ASSERT_EQ(run_results_command(o), 0);
    EXPECT_EQ(element_text(open_in_chromium(*o.report_path, folder).dom, "tests"), "0");
}

namespace {

// A browser's own layout of the report at 1280 px: any two texts of one chart that overlap,
// and whether the page is wider than the screen. The report runs no script, so the check is
// added to a copy of it without the rule that forbids one.
std::string layout_problems(const std::string& report, const temp_folder& folder) {
    std::string html = read_test_file(report);
    const auto csp = html.find("<meta http-equiv=\"Content-Security-Policy\"");
    html.erase(csp, html.find('>', csp) + 1 - csp);
    html.insert(html.rfind("</body>"), R"(<pre id="layout-check"></pre><script>
const problems = [];
if (document.documentElement.scrollWidth > 1280)
  problems.push('page ' + document.documentElement.scrollWidth + ' px wide');
for (const svg of document.querySelectorAll('svg')) {
  const boxes = [...svg.querySelectorAll('text')].map(t => [t, t.getBoundingClientRect()]);
  for (let i = 0; i < boxes.length; ++i)
    for (let j = i + 1; j < boxes.length; ++j) {
      const a = boxes[i][1], b = boxes[j][1];
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (w > 1 && h > 1)
        problems.push(svg.id + ': "' + boxes[i][0].textContent + '" on "' +
                      boxes[j][0].textContent + '"');
    }
}
document.getElementById('layout-check').textContent = problems.length ? problems.join('; ') : 'none';
</script>)");
    const std::string copy = folder.write("layout-check.html", html);
    const std::string command =
        "chromium --headless --no-sandbox --disable-gpu --no-first-run --window-size=1280,900 "
        "--user-data-dir=" +
        folder.file("profile-layout") + " --screenshot=" + folder.file("report.png") + " file://" +
        copy +
        " 2>/dev/null >/dev/null; chromium --headless --no-sandbox "
        "--disable-gpu --no-first-run --window-size=1280,900 --user-data-dir=" +
        folder.file("profile-layout") + " --dump-dom file://" + copy + " 2>/dev/null";
    std::string dom;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            dom.append(buf, n);
        pclose(p);
    }
    return element_text(dom, "layout-check");
}

} // namespace

// A year-like run of a line (many days, three stations, a jig, retests, a gauge study) read
// from the station's file: the figures a quality engineer acts on are on the page, in both
// languages, laid out without overlap on a 1280 px screen.
TEST(record_exports, the_line_report_charts_yields_capability_and_gauge_studies_legibly) {
    if (std::system("command -v chromium >/dev/null") != 0)
        GTEST_SKIP() << "Debian's chromium is not installed (scripts/install-deps.sh installs it)";
    temp_folder folder;
    folder.write("testap.ini", "[results]\nfile = " + folder.file("results.db") + "\n");
    const std::string plan = "[mouse]\nbuttons = left\nmin_report_rate = 900\ncpi = 1600 "
                             "\xC2\xB1"
                             "5%\ntravel_mm = 100\nmarginal_band = 10%\n"
                             "acceleration_max = 1.5%\njitter_max = 20 um\n";
    std::mt19937 random(11);
    int tests = 0, first_tests = 0, first_passed = 0, retests = 0;
    std::set<std::string> units;
    {
        std::string error;
        auto store = results::sqlite_store::open(folder.file("results.db"), error);
        ASSERT_NE(store, nullptr) << error;
        for (int n = 0; n < 3000; ++n) {
            unit_record r = first_test(sample_record(0, 1'765'000'000'000 + n * 900'000LL));
            r.source.clear();
            r.station = "line-" + std::to_string(n % 3);
            r.record_id = new_record_id(r.station, r.started_ms);
            r.unit_serial = "SN" + std::to_string(n);
            const bool failed = random() % 12 == 0;
            r.outcome = failed ? unit_outcome::fail : unit_outcome::pass;
            r.findings = failed
                             ? std::vector<finding>{{finding_kind::missing_item, "wheel up", 0, 3}}
                             : std::vector<finding>{};
            r.reasons = findings_text(r.findings, texts::english());
            r.items = {{"cpi", true, 1570 + static_cast<int>(random() % 60), 1600}};
            r.figures.peak_rate = 900 + static_cast<int>(random() % 200);
            r.sensor.acceleration_percent = static_cast<int>(random() % 241) / 100.0 - 1.2;
            r.sensor.jitter_um = static_cast<int>(random() % 1500) / 100.0;
            r.plan_checksum = std::string(64, 'e');
            r.plan_text = plan;
            r.jig = "JIG-1";
            ASSERT_TRUE(store->insert(r, false, error)) << error;
            ++tests;
            ++first_tests;
            first_passed += r.passed() ? 1 : 0;
            units.insert(r.unit_serial);
            if (failed) { // tested again an hour later, and passed
                r.started_ms += 3'600'000;
                r.record_id = new_record_id(r.station, r.started_ms);
                r.retest = 1;
                r.outcome = unit_outcome::pass;
                r.findings.clear();
                r.reasons.clear();
                ASSERT_TRUE(store->insert(r, false, error)) << error;
                ++tests;
                ++retests;
            }
        }
        for (int n = 0; n < 25; ++n) {
            unit_record g = first_test(sample_record(0, 1'765'000'000'000 + n * 60'000LL));
            g.source.clear();
            g.record_id = new_record_id("gauge", g.started_ms);
            g.purpose = "gauge study";
            g.jig = "JIG-1";
            g.unit_serial = "REF-1";
            g.items = {{"cpi", true, 1598 + n % 5, 1600}};
            g.plan_checksum = std::string(64, 'e');
            g.plan_text = plan;
            ASSERT_TRUE(store->insert(g, false, error)) << error;
        }
    }
    for (const bool chinese : {false, true}) {
        SCOPED_TRACE(chinese ? "zh" : "en");
        results_options o;
        o.settings = settings_files("", folder.path + "/", {});
        o.report_path = folder.file(chinese ? "zh.html" : "en.html");
        o.language_id = chinese ? 1028 : 1033;
        ASSERT_EQ(run_results_command(o), 0);
        const browsed_page page = open_in_chromium(*o.report_path, folder);
        ASSERT_FALSE(page.dom.empty());
        EXPECT_EQ(page.console, "");
        char first_pass[16];
        std::snprintf(first_pass, sizeof first_pass, "%.1f%%", 100.0 * first_passed / first_tests);
        EXPECT_EQ(element_text(page.dom, "tests"), std::to_string(tests));
        EXPECT_EQ(element_text(page.dom, "units"), std::to_string(units.size()));
        EXPECT_EQ(element_text(page.dom, "first-pass"), first_pass);
        EXPECT_EQ(element_text(page.dom, "final"), "100.0%") << "every failed unit passed later";
        EXPECT_EQ(element_text(page.dom, "retests"), std::to_string(retests));
        for (const char* part : {"per-day", "per-hour", "per-station", "per-product", "pareto",
                                 "station-run-0", "cap-0", "cap-0-run", "gauge", "retest-table"})
            EXPECT_NE(page.dom.find(std::string("id=\"") + part + "\""), std::string::npos) << part;
        EXPECT_NE(page.dom.find(chinese ? "量具研究" : "Gauge studies"), std::string::npos);
        // The sensor's figures in hundredths, their histogram binned to them.
        EXPECT_NE(page.dom.find(chinese ? "加速度（%）" : "acceleration (%)"), std::string::npos);
        EXPECT_NE(page.dom.find("-1.50 \u2013 1.50"), std::string::npos) << "the limits";
        EXPECT_NE(page.dom.find(chinese ? "路徑抖動（µm）" : "path jitter (µm)"),
                  std::string::npos);
        EXPECT_EQ(layout_problems(*o.report_path, folder), "none");
        EXPECT_TRUE(std::filesystem::exists(folder.file("report.png")));
    }
}

TEST(unit_record, items_survive_their_json_text) {
    const std::vector<item_result> items = {
        {"left", true}, {"key ,", false}, {"key \"", true}, {"key \\ \x01", false}};
    std::vector<item_result> back;
    ASSERT_TRUE(items_from_json(items_json(items), back));
    EXPECT_EQ(back, items);
    for (const char* broken :
         {"", "[", "[{\"item\":\"a\"}]", "[{\"item\":\"a\",\"passed\":1}]",
          "[{\"item\":\"a\",\"passed\":true}] x",
          // what the writer never writes: no UTF-8, a raw control
          // character, escapes other than quote, backslash and \u00XX
          "[{\"item\":\"\x80\",\"passed\":true}]", "[{\"item\":\"\x01\",\"passed\":true}]",
          "[{\"item\":\"\\n\",\"passed\":true}]", "[{\"item\":\"\\u0041\",\"passed\":true}]",
          "[{\"item\":\"\\u+01f\",\"passed\":true}]"})
        EXPECT_FALSE(items_from_json(broken, back)) << broken;

    // Whatever text is read is written back as the same items.
    std::mt19937 random(7);
    const std::string pieces[] = {"a",       "\x80",         "\\\\", "\\\"", "\\u001f",
                                  "\\u007F", "\xE6\xB8\xAC", "\x7F", "\\t",  " "};
    const std::string numbers[] = {"-1", "-5", "0", "7", "-0", "0012"};
    int read = 0;
    for (int n = 0; n < 2000; ++n) {
        std::string item;
        for (int k = static_cast<int>(random() % 4); k > 0; --k)
            item += pieces[random() % std::size(pieces)];
        std::string text = "[{\"item\":\"" + item + "\",\"passed\":true";
        if (random() % 2)
            text += ",\"measured\":" + numbers[random() % std::size(numbers)] +
                    ",\"limit\":" + numbers[random() % std::size(numbers)];
        text += "}]";
        if (!items_from_json(text, back))
            continue;
        ++read;
        std::vector<item_result> again;
        ASSERT_TRUE(items_from_json(items_json(back), again)) << text;
        EXPECT_EQ(again, back) << text;
    }
    EXPECT_GT(read, 200);
}
