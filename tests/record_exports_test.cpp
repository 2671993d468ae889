// The record exports: CSV, JSON Lines and the summary, and the records' JSON fields.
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
