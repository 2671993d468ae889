// The station's SQLite file: records round trip, several writers, older files read as they
// are, a file that cannot take records, a full disk.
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

namespace {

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
