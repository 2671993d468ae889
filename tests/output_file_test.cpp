// Every file a user names for output, written one checked way.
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
