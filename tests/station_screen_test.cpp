// What a station shows of its day: today's first-pass yield beside the count on the main page,
// in type read from a step back, and the Log page, whose text grows with the screen. Both are
// painted as the window paints running, only what it was told changed, and compared with a
// full repaint of the same state.
#include "render_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace {

// The tallest run of rows inside `r` that hold a pixel brighter than `level` in every channel:
// the height of the largest light glyphs there (a gap of one row ends a run).
int tallest_light_run(const gfx::surface& s, const gfx::rect& r, gfx::argb level) {
    int tallest = 0, run = 0;
    for (int y = r.y; y < r.bottom(); ++y) {
        bool light = false;
        for (int x = r.x; x < r.right() && !light; ++x) {
            const gfx::argb p = s.pixel(x, y);
            light = ((p >> 16) & 0xFF) > level && ((p >> 8) & 0xFF) > level && (p & 0xFF) > level;
        }
        run = light ? run + 1 : 0;
        tallest = std::max(tallest, run);
    }
    return tallest;
}

station_day day_of(int pass, int fail, int error, int aborted, int retests_passed) {
    station_day d;
    d.counts[unit_outcome::pass] = pass;
    d.counts[unit_outcome::fail] = fail;
    d.counts[unit_outcome::error] = error;
    d.counts[unit_outcome::aborted] = aborted;
    const int total = pass + fail + error + aborted;
    d.yields.first_tests = total;
    d.yields.first_passed = std::max(0, pass - retests_passed);
    d.yields.units = total - retests_passed;
    d.yields.units_passed = std::max(0, pass - retests_passed);
    d.per_hour[8] = total / 2;
    d.per_hour[9] = total - total / 2;
    for (int i = 0; i < 12; ++i) {
        unit_record r;
        r.started_ms = 1'700'000'000'000 + i * 61'000;
        r.unit_serial = "SN-" + std::to_string(1000 + i);
        r.name = "bench mouse";
        r.outcome = i % 5 == 0 ? unit_outcome::fail : unit_outcome::pass;
        d.last.push_back(r);
    }
    return d;
}

struct station_window {
    station_window(int w, int h, int language, std::string serial = "")
        : pw(w, h, language, TESTAP_TEST_DATA "/testap", [&](CQuorDlg::environment& env) {
              env.station.station = "bench-1";
              env.identity.serial = serial;
          }) {
        pw.paint_all();
        pw.window.take_invalid();
    }
    void report(const station_day& d) {
        pw.dlg.unit_view().set_results(d.counts, d.yields, "");
        pw.dlg.log_page().set_day(d);
    }
    void show_log(bool shown) {
        _UI_ITEM* log = pw.ui.find_widget("bt log");
        ASSERT_NE(log, nullptr);
        log->checked = shown ? 1 : 0;
        pw.dlg.dispatch_command(0, log, command_id::log_page);
    }
    // The screen after painting only what the window was told changed, against a full repaint.
    int pixels_unlike_a_full_repaint() {
        const std::vector<gfx::rect> told = pw.window.take_invalid();
        const gfx::surface& shown =
            pw.dlg.on_paint(told.empty() ? std::vector<gfx::rect>{{}} : told);
        const int w = pw.dlg.screen_w(), h = pw.dlg.screen_h();
        std::vector<gfx::argb> partial(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                partial[static_cast<std::size_t>(y * w + x)] = shown.pixel(x, y);
        const gfx::surface& whole = pw.paint_all();
        pw.window.take_invalid();
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += partial[static_cast<std::size_t>(y * w + x)] != whole.pixel(x, y);
        return differing;
    }
    painted_window pw;
};

struct screen_case {
    int w, h, language;
};
const screen_case screens[] = {{1024, 768, 1033},  {1280, 720, 1028},  {1920, 1080, 1033},
                               {1920, 1080, 1028}, {2560, 1440, 1028}, {3840, 2160, 1033}};

} // namespace

// The yield and count stand in their own box at the top, clear of the report rate and Quit,
// the yield's figures about 9 mm high on a 24-inch screen of 1080 lines: over 24 px. A serial
// keeps its room at the top; where the top is too narrow for both, the yield ends the line below.
TEST(station_screen, todays_yield_stands_beside_the_count_in_large_type) {
    for (const screen_case& c : screens)
        for (const std::string serial : {"", "SN-00012345"}) {
            SCOPED_TRACE(testing::Message()
                         << c.w << "x" << c.h << " language " << c.language << " " << serial);
            station_window s(c.w, c.h, c.language, serial);
            unit_view& coverage = s.pw.dlg.unit_view();
            EXPECT_EQ(coverage.today().yield_line(), "") << "no yield before the writer reports";
            EXPECT_TRUE(coverage.yield_area().empty());
            s.report(day_of(183, 12, 3, 2, 4));
            EXPECT_EQ(coverage.today().yield_line(), "89.5%"); // 179 of 200 passed their first test
            const std::vector<std::string> zh{"測試 200", "通過 183  不合格 12", "錯誤 3  中止 2"};
            const std::vector<std::string> en{"200 tested", "183 PASS  12 FAIL",
                                              "3 ERROR  2 ABORTED"};
            EXPECT_EQ(coverage.today().count_lines(), c.language == 1033 ? en : zh);

            const gfx::rect tile = coverage.yield_area();
            ASSERT_FALSE(tile.empty());
            for (const char* neighbour : {"Report", "bt close"}) {
                const _UI_ITEM* w = s.pw.ui.find_widget(neighbour);
                ASSERT_NE(w, nullptr);
                EXPECT_FALSE(tile.intersects({w->x, w->y, w->width, w->height})) << neighbour;
            }
            EXPECT_FALSE(tile.intersects(coverage.identity_area()));
            if (!serial.empty()) {
                EXPECT_GE(coverage.identity_area().w, 170);
            }
            const gfx::surface& shown = s.pw.paint_all();
            if (c.w >= 1280) {
                EXPECT_LT(tile.bottom(), coverage.line_area().y) << "in the top, beside the serial";
                EXPECT_GE(tallest_light_run(shown, tile, 0xE0), 25);
            } else {
                EXPECT_EQ(intersect(tile, coverage.line_area()), tile);
            }
            if (const char* dir = std::getenv("TESTAP_SCREENSHOT_DIR")) {
                std::string png;
                if (shown.png(png))
                    std::ofstream(std::string(dir) + "/main-page-yield-" + std::to_string(c.w) +
                                      "-" + std::to_string(c.language) + serial + ".png",
                                  std::ios::binary)
                        << png;
            }
            EXPECT_EQ(s.pixels_unlike_a_full_repaint(), 0);
        }
}

// Its text at least 16 px high at 1080 lines: the digits of a 16 px font stand about 11.5 px.
TEST(station_screen, the_log_page_text_grows_with_the_screen) {
    int row_digits_at_1080 = 0, row_digits_at_2160 = 0;
    for (const screen_case& c : screens) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " language " << c.language);
        station_window s(c.w, c.h, c.language);
        s.show_log(true);
        s.report(day_of(40, 2, 1, 0, 1));
        const gfx::surface& shown = s.pw.paint_all();
        const station_log_page& log = s.pw.dlg.log_page();
        ASSERT_GT(log.row_height(), 0);
        const gfx::rect first_row{log.area().x, log.table_top(), log.area().w / 3,
                                  log.row_height()};
        const int digits = tallest_light_run(shown, first_row, 0xE0);
        EXPECT_GE(digits, 11);
        if (c.h == 1080)
            row_digits_at_1080 = digits;
        if (c.h == 2160)
            row_digits_at_2160 = digits;
    }
    EXPECT_GE(row_digits_at_1080, 13) << "20 px type at 1080 lines";
    EXPECT_GE(row_digits_at_2160, row_digits_at_1080 * 3 / 2);
}

// Days as a line makes them, generated: counts that grow by one unit or jump, a first report,
// nothing passed yet, tens of thousands; the main page and the Log page in turn.
TEST(station_screen, what_a_partial_paint_shows_is_what_a_full_repaint_shows) {
    std::mt19937 random(7);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (const screen_case& c : screens) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " language " << c.language);
        station_window s(c.w, c.h, c.language);
        int pass = 0, fail = 0, error = 0, aborted = 0;
        for (int step = 0; step < 10; ++step) {
            if (step == 4 || step == 8)
                s.show_log(step == 4);
            const int jump = pick(3) == 0 ? pick(40'000) : 1;
            switch (pick(4)) {
            case 0:
                fail += jump;
                break;
            case 1:
                error += pick(2);
                aborted += pick(2);
                break;
            default:
                pass += jump;
            }
            s.report(day_of(pass, fail, error, aborted, std::min(pass, pick(3))));
            EXPECT_EQ(s.pixels_unlike_a_full_repaint(), 0) << "step " << step;
        }
    }
}
