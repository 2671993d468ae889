// The journal that keeps the records a full disk holds back.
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

// Columns are added at the end: an entry kept by the version before (without the last column)
// reads back with that field empty, and one kept by a later version (with a column more) reads
// back with the fields this version knows. A record held back over an upgrade is not lost.
TEST(record_journal, entries_of_earlier_and_later_versions_read_back) {
    unit_record r = sample_record(0);
    r.sensor = {};
    r.plan_text = "PLAN";
    const std::string now = results::record_text(r);
    const std::string tail = ",null,\"PLAN\"]"; // the sensor column, empty, then the plan
    ASSERT_TRUE(now.ends_with(tail)) << now;
    const std::string body = now.substr(0, now.size() - tail.size());
    for (const auto& [version, text] :
         {std::pair{"this", now},
          {"earlier", body + ",\"PLAN\"]"},
          {"later", body + ",null,17,\"a column to come\",\"PLAN\"]"}}) {
        unit_record back;
        ASSERT_TRUE(results::record_of_text(text, back)) << version << ": " << text;
        EXPECT_EQ(back, r) << version;
    }
    unit_record back;
    EXPECT_FALSE(results::record_of_text("[1,2,3]", back)) << "no plan text at the end";
    EXPECT_FALSE(results::record_of_text("[\"PLAN\"]", back)) << "no fields";
}
