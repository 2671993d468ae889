// What a station's window shows: the coverage marks of the unit under test; today's first-pass
// yield beside the count on the main page, in type read from a step back; and the Log page,
// whose text grows with the screen and follows the records. The day is painted as the window
// paints running, only what it was told changed, and compared with a full repaint of the same
// state.
#include "poll_until.h"
#include "unit_station.h"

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
// the yield's figures about 9 mm high on a 24-inch screen of 1080 lines: over 24 px (over 22 px
// in the narrower top of 1024 px). A serial keeps its room at the top; where the top is too
// narrow for both, the yield ends the line below.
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
            } else if (serial.empty()) {
                // At 1024 px the top holds it in smaller type, still read from a step back.
                EXPECT_LT(tile.bottom(), coverage.line_area().y) << "in the top";
                EXPECT_GE(tallest_light_run(shown, tile, 0xE0), 22);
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

// The coverage on screen: green edges around what passed, never instead of the lamps' and
// keys' own colours, the missing line, and the verdict; without a plan, none of it.
TEST(unit_view, passed_lamps_and_keys_get_a_green_edge_and_the_rest_is_as_without_a_plan) {
    const gfx::argb green = 0xFF20E040;
    const auto key = [](std::uint16_t make, bool down) {
        key_packet k;
        k.device = 7;
        k.make_code = make;
        k.message = down ? key_message::keydown : key_message::keyup;
        return raw_packet{0, k};
    };
    const auto mouse = [](std::uint16_t flags) {
        mouse_packet m;
        m.device = 7;
        m.button_flags = flags;
        return raw_packet{0, m};
    };
    const auto show_keyboard = [](station& s) {
        _UI_ITEM* toggle = s.window->ui.find_widget("bt kb");
        ASSERT_NE(toggle, nullptr);
        toggle->checked = 1;
        s.window->dlg.dispatch_command(pointer_event::click, toggle, command_id::keyboard_view);
    };
    const auto play = [&](station& s) {
        show_keyboard(s);
        s.send(mouse(mouse_flag::left_down));
        s.send(mouse(mouse_flag::left_up));
        s.send(key(30, true)); // A: pressed and released, then held again
        s.send(key(30, false));
        s.send(key(30, true));
    };
    station with_plan("[mouse]\nbuttons = left right\n[keyboard]\nkeys = all\n");
    station without_plan("");
    play(with_plan);
    play(without_plan);
    const gfx::surface& on = with_plan.window->paint_all();
    const gfx::surface& off = without_plan.window->paint_all();
    const struct {
        const char* what;
        int x, y;
        gfx::argb with, without;
    } probes[] = {
        {"left lamp's edge", 198, 20, green, off.pixel(198, 20)},
        {"right lamp has none", 302, 20, off.pixel(302, 20), off.pixel(302, 20)},
        {"A's edge, inside the key", 150 + 3, 500 + 20, green, 0xFFFFFFFF},
        {"A is held: white inside the edge", 150 + 20, 500 + 8, 0xFFFFFFFF, 0xFFFFFFFF},
        {"Esc never pressed", 100 + 4, 500 + 20, off.pixel(104, 520), off.pixel(104, 520)},
    };
    for (const auto& p : probes) {
        EXPECT_EQ(on.pixel(p.x, p.y), p.with) << p.what;
        EXPECT_EQ(off.pixel(p.x, p.y), p.without) << p.what;
    }
    EXPECT_EQ(with_plan.window->dlg.unit_view().missing_line(),
              "missing: right button, key Esc, key F12");
    EXPECT_EQ(without_plan.window->dlg.unit_view().missing_line(), "");
    // The line at the bottom is drawn with a plan only.
    const gfx::rect line = with_plan.window->dlg.unit_view().line_area();
    int differs = 0;
    for (int x = line.x; x < line.right(); x += 3)
        differs += on.pixel(x, line.y + line.h / 2) != off.pixel(x, line.y + line.h / 2);
    EXPECT_GT(differs, 10);
    // Ending the unit shows its verdict until the next unit reports.
    with_plan.window->dlg.end_unit();
    EXPECT_TRUE(with_plan.window->dlg.unit_view().verdict_shown());
    EXPECT_EQ(with_plan.records.at(0).reasons, "missing: right button, key Esc, key F12");
    with_plan.send(mouse(mouse_flag::middle_down));
    EXPECT_FALSE(with_plan.window->dlg.unit_view().verdict_shown());
}

// The window names the unit and its operator at the top, and its log page follows the records
// the writer puts in the station's file.
TEST(station_log, the_log_page_follows_the_records_and_the_top_names_the_unit) {
    temp_folder data;
    results::writer_settings settings{data.file("results.db"), "", "bench-7"};
    results::record_writer writer(settings);
    temp_folder folder;
    folder.write("keyboard.ini", small_keyboard);
    folder.write("testap.ini", "[results]\nstation = bench-7\n");
    painted_window window(1920, 1080, 1033, folder.file("testap"), [&](CQuorDlg::environment& env) {
        env.records = &writer;
        env.station.station = "bench-7";
        env.identity.serial = "SN-0001";
        env.identity.operator_name = "Wang";
        env.identity.work_order = "WO 5";
    });
    CQuorDlg& dlg = window.dlg;
    EXPECT_EQ(dlg.unit_view().serial_line(), "SN SN-0001");
    EXPECT_EQ(dlg.unit_view().people_line(), "operator Wang  work order WO 5");

    const auto unit_with = [&](std::uint16_t flags) {
        dlg.on_raw_input(buttons_of(1, flags));
        dlg.end_unit();
    };
    unit_with(mouse_flag::middle_down);
    unit_with(mouse_flag::left_down);
    writer.flush();
    ASSERT_TRUE(poll_until([&] { return dlg.log_page().unit_lines().size() == 2; }));
    const std::vector<std::string> lines = dlg.log_page().unit_lines();
    EXPECT_NE(lines[1].find("SN-0001"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[0].find("SN-0001"), std::string::npos) << "the serial was the first unit's";
    EXPECT_NE(dlg.log_page().figures_line().find("today: 2 tested  2 PASS"), std::string::npos)
        << dlg.log_page().figures_line();

    _UI_ITEM* log = window.ui.find_widget("bt log");
    ASSERT_NE(log, nullptr);
    log->checked = 1;
    dlg.dispatch_command(0, log, command_id::log_page);
    EXPECT_EQ(window.ui.current_page(), page_id::log);
    const gfx::surface& shown = window.paint_all();
    if (const char* dir = std::getenv("TESTAP_SCREENSHOT_DIR")) {
        std::string png;
        if (shown.png(png))
            std::ofstream(std::string(dir) + "/log-page.png", std::ios::binary) << png;
    }
    // The table's first row: the newest unit, PASS in green.
    const gfx::rect area = dlg.log_page().area();
    int green_pixels = 0;
    for (int y = area.y + 84; y < area.y + 84 + 60; ++y)
        for (int x = area.x; x < area.x + area.w / 2; ++x) {
            const gfx::argb p = shown.pixel(x, y);
            green_pixels += ((p >> 8) & 0xFF) > 180 && ((p >> 16) & 0xFF) < 100 ? 1 : 0;
        }
    EXPECT_GT(green_pixels, 20) << "no PASS in the table";
}

// The Log page in Chinese gives each unit's reason in Chinese.
TEST(station_log, the_chinese_log_page_gives_chinese_reasons) {
    temp_folder data;
    results::writer_settings settings{data.file("results.db"), "", "bench-8"};
    results::record_writer writer(settings);
    temp_folder folder;
    folder.write("keyboard.ini", small_keyboard);
    folder.write("testplan.ini", "[mouse]\nbuttons = left right\n");
    painted_window window(1920, 1080, 1028, folder.file("testap"), [&](CQuorDlg::environment& env) {
        env.records = &writer;
        env.station.station = "bench-8";
    });
    CQuorDlg& dlg = window.dlg;
    dlg.on_raw_input(buttons_of(1, mouse_flag::left_down));
    dlg.on_raw_input(buttons_of(1, mouse_flag::left_up));
    dlg.end_unit();
    writer.flush();
    ASSERT_TRUE(poll_until([&] { return dlg.log_page().unit_lines().size() == 1; }));
    const std::string line = dlg.log_page().unit_lines()[0];
    EXPECT_NE(line.find("未完成：右鍵"), std::string::npos) << line;
    EXPECT_EQ(line.find("missing"), std::string::npos) << line;
}
