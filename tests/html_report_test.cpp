// The HTML report in headless Chromium: figures in the DOM against the records, no console
// message, no overlapping text, in both languages.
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
#include <regex>
#include <set>
#include <sqlite3.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>

namespace {

// The page as headless Chromium builds it, and what its console said.
struct browsed_page {
    // The console string holds only the log lines that Chromium marks as console messages, one to
    // a line, so an empty one means the page said nothing. An empty dom means that Chromium could
    // not be started or printed no page.
    std::string dom, console;
};

browsed_page open_in_chromium(const std::string& html_path, const temp_folder& folder) {
    // The shell's redirection empties this file at each run, so a second page opened in the same
    // folder does not inherit the console lines of the first.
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
    // A pipe hands over the page in pieces of up to 4096 bytes. The append goes by the count read,
    // since the buffer has no terminating zero, and a count of 0 ends the loop.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        page.dom.append(buf, n);
    // Closing waits for the command to end. The log is read after this, when Chromium has written
    // its last line.
    pclose(p);
    std::istringstream lines(read_test_file(log));
    for (std::string line; std::getline(lines, line);)
        if (line.find(":CONSOLE") != std::string::npos)
            page.console += line + "\n";
    return page;
}

// The text of the element with this id, as the browser has it.
std::string element_text(const std::string& dom, const std::string& id) {
    // The closing quote is part of the search, so "cap-0" does not match the element "cap-0-run".
    // The text runs from the end of the opening tag to the next '<', which means that an element
    // with children gives only what stands before the first child. For id="tests">7< the result is
    // "7".
    const auto at = dom.find("id=\"" + id + "\"");
    // A missing element gives a readable text instead of an exception, so the comparison that
    // fails names the id that was not found.
    if (at == std::string::npos)
        return "(no #" + id + ")";
    const auto start = dom.find('>', at) + 1;
    return dom.substr(start, dom.find('<', start) - start);
}

} // namespace

// The report is one file a browser opens without fetching or running anything, its figures are
// those of the database, and text from devices and people stays text.
TEST(record_exports, the_html_report_opens_clean_in_a_browser_and_matches_the_records) {
    // The shell's command -v fails when chromium is not on the PATH. The test is then skipped
    // rather than failed, as nothing about the report has been shown to be wrong.
    if (std::system("command -v chromium >/dev/null") != 0)
        GTEST_SKIP() << "Debian's chromium is not installed (scripts/install-deps.sh installs it)";
    temp_folder folder;
    // The results command gets no database path from the test directly: it finds the file through
    // this settings file, as it would at a station.
    folder.write("testap.ini", "[results]\nfile = " + folder.file("results.db") + "\n");
    std::vector<unit_record> stored;
    {
        // The store lives in this inner block, so its scope has ended before the results command
        // reads the same file.
        std::string error;
        auto store = results::sqlite_store::open(folder.file("results.db"), error);
        ASSERT_NE(store, nullptr) << error;
        for (int n = 0; n < 7; ++n) {
            // The start times fall on three days, 86,400,000 ms being one day: records 0, 3 and 6
            // on the first, 1 and 4 on the second, 2 and 5 on the third. The chart by day thus has
            // more than one day to show.
            unit_record r = sample_record(n, 1'765'000'000'000 + (n % 3) * 86'400'000);
            r.source.clear();
            r.unit_serial = n == 5 ? sample_record(1).unit_serial : r.unit_serial;
            ASSERT_TRUE(store->insert(r, false, error)) << error;
            // The same records are kept in memory, to be written again further down without the
            // database or the command.
            stored.push_back(r);
        }
    }
    results_options o;
    o.settings = settings_files("", folder.path + "/", {});
    o.report_path = folder.file("report.html");
    ASSERT_EQ(run_results_command(o), 0);
    const std::string html = read_test_file(*o.report_path);
    EXPECT_EQ(html.find("<script>"), std::string::npos) << "the operator's name stays text";
    // The escaped name has to be there as well. Without this check, a report that left the
    // operator out would pass the one above.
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
    // Retests do not count here: of the seven records four are first tests, and those four passed,
    // so 4 / 4 gives 100.0%.
    EXPECT_EQ(element_text(page.dom, "first-pass"), "100.0%");
    // This one goes by unit and not by record: 4 of the 6 units ended with a pass, 66.7%.
    EXPECT_EQ(element_text(page.dom, "final"), "66.7%");
    EXPECT_EQ(element_text(page.dom, "retests"), "3");
    for (const char* chart : {"per-day", "per-hour", "pareto", "reasons", "unit-table"})
        EXPECT_NE(page.dom.find(std::string("id=\"") + chart + "\""), std::string::npos) << chart;
    // One row a unit, and the heading.
    const std::string table = page.dom.substr(page.dom.find("id=\"unit-table\""));
    // The count takes in each plain <tr> from the unit table's id to the end of the page. Eight
    // are expected: one for each of the seven records, the repeated serial included, and one
    // heading.
    std::size_t rows = 0;
    // Stepping one character past each match keeps find from returning the same row again.
    for (std::size_t at = 0; (at = table.find("<tr>", at)) != std::string::npos; ++at)
        ++rows;
    EXPECT_EQ(rows, stored.size() + 1);

    std::ostringstream chinese;
    // Here the writer is called directly with the records in memory, and the text is checked
    // without a browser. 1028 is the Windows language id for Traditional Chinese as used in
    // Taiwan, hence zh-TW.
    write_html_report(stored, {"results.db", "", 0, 1028}, chinese);
    EXPECT_NE(chinese.str().find("lang=\"zh-TW\""), std::string::npos);
    EXPECT_NE(chinese.str().find("首次通過率"), std::string::npos);
    // The reasons in Chinese too: the Pareto's causes and each unit's first reason.
    EXPECT_NE(chinese.str().find("<td>左鍵 連擊</td>"), std::string::npos);
    EXPECT_NE(chinese.str().find("左鍵 連擊 \u00d73，3 ms"), std::string::npos);
    EXPECT_NE(chinese.str().find("未完成 滾輪上"), std::string::npos);
    // The checks for English words find a reason that was left untranslated, which the searches
    // for the Chinese words alone would miss.
    EXPECT_EQ(chinese.str().find("left button"), std::string::npos);
    EXPECT_EQ(chinese.str().find("missing"), std::string::npos);
    EXPECT_NE(chinese.str().find("件重測，共 3 次重測"), std::string::npos);
    EXPECT_EQ(chinese.str().find("retested,"), std::string::npos);

    // Neither filter lets a record through: the station does not exist, and the records start in
    // December 2025, long after the end date. An empty selection still has to succeed and give a
    // page that counts 0 tests.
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
    // Returns "none" when the layout is clean, or the problems joined by semicolons. If the check
    // did not run at all, the result is neither: the element stays empty or is not found, and the
    // caller's comparison with "none" fails.
    std::string html = read_test_file(report);
    const auto csp = html.find("<meta http-equiv=\"Content-Security-Policy\"");
    // The policy has to go or the browser would refuse the added script. Its tag is cut up to and
    // including the first '>'. A report without the tag makes erase throw out_of_range, so the
    // test also fails if the policy is ever dropped.
    html.erase(csp, html.find('>', csp) + 1 - csp);
    // The script goes in just before the last </body>, when the charts above it have been parsed.
    // It compares each pair of texts within one svg and reports those sharing more than 1 px both
    // across and down. Boxes from 10 to 50 and from 45 to 90 share 5 px across; if they also share
    // a line's height, that is a problem. Boxes that merely touch are let pass.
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
    // Two runs one after the other, sharing a profile: the first takes the screenshot and its
    // output is thrown away, the second prints the DOM into the pipe. The window width has to stay
    // equal to the 1280 in the script.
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
    // The two bytes of the plus-minus sign stand in a literal of their own because a \x escape
    // takes in as many hex digits as follow, and would swallow the 5 of "5%". The tolerance makes
    // the CPI limits 1520 and 1680.
    const std::string plan = "[mouse]\nbuttons = left\nmin_report_rate = 900\ncpi = 1600 "
                             "\xC2\xB1"
                             "5%\ntravel_mm = 100\nmarginal_band = 10%\n"
                             "acceleration_max = 1.5%\njitter_max = 20 um\n";
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
    // gets the same records. One more draw in the loop would shift the values after it.
    std::mt19937 random(11);
    // These counts are kept by the loop itself and are what the page's figures are compared with
    // later.
    int tests = 0, first_tests = 0, first_passed = 0, retests = 0;
    std::set<std::string> units;
    {
        std::string error;
        auto store = results::sqlite_store::open(folder.file("results.db"), error);
        ASSERT_NE(store, nullptr) << error;
        for (int n = 0; n < 3000; ++n) {
            // One unit starts every 15 minutes, so 3000 of them cover about 31 days. The LL is
            // needed: 2999 * 900,000 is 2,699,100,000, more than a 32-bit int holds.
            unit_record r = first_test(sample_record(0, 1'765'000'000'000 + n * 900'000LL));
            r.source.clear();
            r.station = "line-" + std::to_string(n % 3);
            // The id is made from the station and the start time, so it comes after both are set.
            // The retest below makes a new one after moving the time.
            r.record_id = new_record_id(r.station, r.started_ms);
            r.unit_serial = "SN" + std::to_string(n);
            const bool failed = random() % 12 == 0;
            r.outcome = failed ? unit_outcome::fail : unit_outcome::pass;
            r.findings = failed
                             ? std::vector<finding>{{finding_kind::missing_item, "wheel up", 0, 3}}
                             : std::vector<finding>{};
            r.reasons = findings_text(r.findings, texts::english());
            // The readings are drawn to lie within the plan: CPI 1570 to 1629, rate 900 to 1099,
            // acceleration -1.20 to 1.20 % and jitter 0 to 14.99 um. Division by 100.0 gives the
            // sensor's figures two decimals, which the histogram check relies on.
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
            // The first result is counted before the block below turns the same record into a
            // passed retest; counted after it, the first-pass yield would come out as 100%.
            first_passed += r.passed() ? 1 : 0;
            units.insert(r.unit_serial);
            if (failed) { // tested again an hour later, and passed
                // An hour is four places on, the start time of unit n + 4. That unit is on another
                // station, since the stations go round in threes, so station and time together do
                // not repeat.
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
        // One reference unit is measured 25 times, a minute apart, with readings from 1598 to
        // 1602, five of each. These records leave the counters alone: the page must keep a gauge
        // study out of its tests, units and yields.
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
        // The expected yield is printed with one decimal as on the page; 2750 of 3000, for
        // example, would read 91.7%.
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
        // The plan gives one figure, acceleration_max = 1.5%, and the page shows it as a limit on
        // both sides of zero.
        EXPECT_NE(page.dom.find("-1.50 \u2013 1.50"), std::string::npos) << "the limits";
        // A bin reads like "0.10–0.15: 42". Two decimals are required at both ends, so bins
        // rounded to whole numbers or tenths would not match.
        EXPECT_TRUE(std::regex_search(
            page.dom, std::regex("-?[0-9]+\\.[0-9]{2}\u2013-?[0-9]+\\.[0-9]{2}: [0-9]+")))
            << "a histogram bin of hundredths";
        EXPECT_NE(page.dom.find(chinese ? "路徑抖動（µm）" : "path jitter (µm)"),
                  std::string::npos);
        EXPECT_EQ(layout_problems(*o.report_path, folder), "none");
        EXPECT_TRUE(std::filesystem::exists(folder.file("report.png")));
    }
}
