// Units under test against a test plan: the plan file, the verdict and record a replayed
// recording gives, and where units begin and end.
#include "features/keyboard/keyboard_layout.h"
#include "platform/clock.h"
#include "platform/recording/replay_source.h"
#include "poll_until.h"
#include "render_support.h"
#include "results/finding_text.h"
#include "test_files.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

// evemu text written event by event; every frame ends in SYN_REPORT.
struct recording_text {
    std::string text = "N: unit test mouse\nI: 0003 1d57 fa60 0111\n";

    void frame(double t, std::initializer_list<std::array<int, 3>> events) {
        char line[96];
        for (const auto& [type, code, value] : events) {
            std::snprintf(line, sizeof line, "E: %.6f %04x %04x %d\n", t, type, code, value);
            text += line;
        }
        std::snprintf(line, sizeof line, "E: %.6f 0000 0000 0\n", t);
        text += line;
    }
    // Movement at `hz` reports a second.
    void motion(double from, double seconds, int hz) {
        for (int i = 0; i < static_cast<int>(seconds * hz); ++i)
            frame(from + static_cast<double>(i) / hz, {{2, 0, 1}});
    }
    void press(double t, int code) { frame(t, {{1, code, 1}}); }
    void release(double t, int code) { frame(t, {{1, code, 0}}); }
    void click(double t, int code) {
        press(t, code);
        release(t + 0.08, code);
    }
    void wheel(double t, int notches) { frame(t, {{2, 8, notches}}); }
};

constexpr int btn_left = 0x110, btn_right = 0x111;
constexpr int key_esc = 1, key_a = 30, key_f12 = 88;

const char* const small_keyboard = "[SET]\nx=100\ny=500\n"
                                   "[KEY 1]\nname=Esc\ncode=1\nx=0\ny=0\nwidth=40\nheight=40\n"
                                   "[KEY 2]\nname=A\ncode=30\nx=50\ny=0\nwidth=40\nheight=40\n"
                                   "[KEY 3]\nname=F12\ncode=88\nx=100\ny=0\nwidth=40\nheight=40\n";

// The program's folder with a plan and a keyboard, a window on it, and the records it makes.
struct station {
    explicit station(const std::string& plan, const std::string& keyboard = small_keyboard,
                     int language = 1033,
                     const std::function<void(CQuorDlg::environment&)>& set_up = {}) {
        if (!plan.empty())
            folder.write("testplan.ini", plan);
        folder.write("keyboard.ini", keyboard);
        window = std::make_unique<painted_window>(
            1024, 768, language, folder.file("testap"), [this, set_up](CQuorDlg::environment& env) {
                env.record_unit = [this](unit_record r) { records.push_back(std::move(r)); };
                if (set_up)
                    set_up(env);
            });
    }

    // Through the real reader and framer, as `--replay --fast` plays it.
    void replay(const std::string& path) {
        int damaged = 0;
        std::string error;
        ASSERT_TRUE(platform::read_recording(
            path,
            [this](std::vector<raw_packet>& packets) {
                for (const raw_packet& p : packets)
                    window->dlg.on_raw_input(p);
                packets.clear();
            },
            damaged, error))
            << error;
        EXPECT_EQ(damaged, 0);
    }
    void replay_text(const recording_text& r) { replay(folder.write("unit.events", r.text)); }

    void send(raw_packet p) { window->dlg.on_raw_input(p); }

    temp_folder folder;
    std::vector<unit_record> records;
    std::unique_ptr<painted_window> window;
};

std::vector<std::string> passed_items(const unit_record& r, bool passed) {
    std::vector<std::string> out;
    for (const item_result& i : r.items)
        if (i.passed == passed)
            out.push_back(i.item);
    return out;
}

} // namespace

// A plan that cannot be read stops the verdicts: every unit is an ERROR naming the plan's
// fault, never a pass or a fail, and the window says so until the plan is mended.
TEST(test_plan, a_broken_plan_names_its_line_and_stops_the_verdicts) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"[mouse]\nbuttons = left\nwheel_up = three\n", "line 3: 'wheel_up' needs a whole number"},
        {"[mouse]\nbuttons = left thumb\n", "line 2: unknown button 'thumb'"},
        {"[mouse]\nspeed = 3\n", "line 2: unknown key 'speed' in [mouse]"},
        {"\n[mouse]\nwheel_up = 1\nwheel_up = 2\n", "line 4: 'wheel_up' is given twice (first on "
                                                    "line 3)"},
        {"[mouse]\nbuttons left\n", "line 2: neither a [section] nor 'key = value'"},
        {"[gamepad]\nsticks = 2\n", "line 2: unknown section [gamepad]"},
        {"wheel_up = 1\n", "line 1: a key outside any section"},
        {"[faults]\nchatter_allowed = -1\n", "line 2: 'chatter_allowed' needs a whole number"},
        {"[keyboard]\nkeys = Esc 0xZZ\n", "line 2: '0xZZ' is no scan code"},
        {"[keyboard]\nkeys = Esc\n\nkeys_2 = Home\n", "line 4: no key 'Home' in keyboard.ini"},
        {"[mouse]\nbuttons = left\ncpi = 1600\n", "line 3: 'cpi' needs 'travel_mm'"},
        {"[mouse]\ncpi = 1600 5%\ntravel_mm = 100\n", "line 2: 'cpi' is written as 1600"},
        {"[mouse]\ncpi = 1600 \u00b1%\ntravel_mm = 100\n", "line 2: 'cpi' is written as"},
        {"[mouse]\ncpi = 800\ntravel_mm = -5\n", "line 3: 'travel_mm' is the jig's length"},
    };
    for (const auto& c : cases) {
        station s(c.text);
        const unit_view& coverage = s.window->dlg.unit_view();
        EXPECT_EQ(coverage.missing_line(), "") << c.text;
        recording_text r;
        r.click(1.0, btn_left);
        s.replay_text(r);
        s.window->dlg.end_unit();
        ASSERT_EQ(s.records.size(), 1u) << c.text;
        EXPECT_TRUE(s.records[0].items.empty()) << c.text;
        EXPECT_EQ(s.records[0].outcome, unit_outcome::error) << c.text;
        EXPECT_NE(s.records[0].reasons.find(c.error), std::string::npos) << s.records[0].reasons;
        const std::string shown = s.window->dlg.unit_view().plan_problem();
        EXPECT_NE(shown.find(c.error), std::string::npos) << shown;
    }
}

TEST(test_plan, a_plan_reads_every_item) {
    const plan_reading r = parse_test_plan("; a comment\n[Mouse]\nbuttons = left side extra\n"
                                           "wheel_up = 3\nwheel_down=2\ntilt_left = 1\n"
                                           "min_report_rate = 900\n[faults]\nchatter_allowed = 1\n"
                                           "lost_allowed = 5\n[keyboard]\nkeys = Esc 0xE01C\n"
                                           "keys_2 = all\n",
                                           "testplan.ini");
    ASSERT_TRUE(r.plan) << r.error;
    const unit_plan& p = r.plan->general.items;
    EXPECT_EQ(p.buttons, (std::array<bool, button_count>{true, false, false, true, true}));
    EXPECT_EQ(p.wheel_up, 3);
    EXPECT_EQ(p.wheel_down, 2);
    EXPECT_EQ(p.tilt_left, 1);
    EXPECT_EQ(p.tilt_right, 0);
    EXPECT_EQ(p.min_report_rate, 900);
    EXPECT_EQ(p.chatter_allowed, 1);
    EXPECT_EQ(p.lost_allowed, 5);
    EXPECT_TRUE(p.all_keys);
    ASSERT_EQ(p.keys.size(), 2u);
    EXPECT_EQ(p.keys[1].word, "0xE01C");
    EXPECT_EQ(p.keys[1].line, 12);
    // CPI against a jig, with its tolerance written either way.
    for (const auto& [written, tolerance] :
         {std::pair{"1600", 5.0}, {"1600 \u00b12.5%", 2.5}, {"1600 +- 3 %", 3.0}}) {
        const plan_reading jig = parse_test_plan("[mouse]\ncpi = " + std::string(written) +
                                                     "\ntravel_mm = 100\ncpi_strokes = 4\n",
                                                 "testplan.ini");
        ASSERT_TRUE(jig.plan) << jig.error;
        EXPECT_EQ(jig.plan->general.items.cpi, 1600) << written;
        EXPECT_EQ(jig.plan->general.items.cpi_tolerance_percent, tolerance) << written;
        EXPECT_EQ(jig.plan->general.items.travel_mm, 100) << written;
        EXPECT_EQ(jig.plan->general.items.cpi_strokes, 4) << written;
    }
    // The shipped example is a plan as it stands.
    const plan_reading example = load_test_plan(TESTAP_SOURCE_DIR "/res/testplan.example.ini");
    ASSERT_TRUE(example.plan) << example.error;
    EXPECT_EQ(example.plan->general.items.min_report_rate, 900);
    // No file is no plan, and no complaint.
    const plan_reading none = load_test_plan("/nonexistent/testplan.ini");
    EXPECT_FALSE(none.plan);
    EXPECT_EQ(none.error, "");
}

// A recording replayed against a plan: the verdict, its first reason and the items.
TEST(unit_verdict, a_replayed_unit_against_the_plan) {
    const std::string mouse_plan = "[mouse]\nbuttons = left right\nwheel_up = 1\nwheel_down = 1\n"
                                   "min_report_rate = 900\n";
    // A second of movement at `hz`, then each button, the wheel up and down; `left_released`
    // false leaves the left button held from its press on.
    const auto mouse = [](int hz, bool left_released = true) {
        recording_text r;
        r.motion(1.0, 1.5, hz);
        if (left_released)
            r.click(3.0, btn_left);
        else
            r.press(3.0, btn_left);
        r.click(3.5, btn_right);
        r.wheel(4.0, 1);
        r.wheel(4.5, -1);
        return r;
    };
    struct verdict_case {
        const char* name;
        std::string plan;
        recording_text recording;
        unit_outcome outcome;
        std::string reasons;
    };
    std::vector<verdict_case> cases;
    cases.push_back({"every item passed", mouse_plan, mouse(1000), unit_outcome::pass, ""});
    {
        recording_text r = mouse(1000);
        r.press(5.0, btn_left); // and never released
        cases.push_back(
            {"a press left open after the button passed", mouse_plan, r, unit_outcome::pass, ""});
    }
    // The program ends under these units: with items missing and no fault, they are aborted.
    cases.push_back({"left pressed, never released", mouse_plan, mouse(1000, false),
                     unit_outcome::aborted, "missing: left button"});
    {
        recording_text r = mouse(1000);
        r.click(5.0, btn_left);
        r.click(5.084, btn_left); // 4 ms after its release
        cases.push_back(
            {"chatter", mouse_plan, r, unit_outcome::fail, "left button chatter \u00d71, 4 ms"});
    }
    cases.push_back({"rate below the minimum", mouse_plan, mouse(500), unit_outcome::aborted,
                     "report rate 500 below 900"});
    {
        recording_text r;
        r.click(1.0, key_esc);
        r.click(1.5, key_a);
        cases.push_back({"a keyboard with one key missing", "[keyboard]\nkeys = all\n", r,
                         unit_outcome::aborted, "missing: key F12"});
        recording_text all = r;
        all.click(2.0, key_f12);
        cases.push_back(
            {"a keyboard with every key", "[keyboard]\nkeys = all\n", all, unit_outcome::pass, ""});
    }
    for (const verdict_case& c : cases) {
        station s(c.plan);
        s.replay_text(c.recording);
        s.window->dlg.end_unit();
        ASSERT_EQ(s.records.size(), 1u) << c.name;
        const unit_record& r = s.records[0];
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.reasons, c.reasons) << c.name;
        EXPECT_EQ(r.name, "unit test mouse") << c.name;
        EXPECT_EQ(r.bus, "usb") << c.name;
        EXPECT_EQ(r.vendor, 0x1d57) << c.name;
        EXPECT_EQ(r.product, 0xfa60) << c.name;
        EXPECT_FALSE(r.items.empty()) << c.name;
        // Faults fail a unit whose items all passed; missing items and a low rate are items.
        const bool item_failed = c.reasons.find("missing") != std::string::npos ||
                                 c.reasons.find("report rate") != std::string::npos;
        EXPECT_EQ(passed_items(r, false).empty(), !item_failed) << c.name;
    }
}

TEST(unit_verdict, the_record_holds_the_figures_of_the_unit) {
    station s("[mouse]\nbuttons = left right\nmin_report_rate = 900\n");
    recording_text r;
    r.motion(1.0, 2.0, 1000);
    r.click(3.5, btn_left);
    r.click(4.0, btn_left);
    r.click(4.5, btn_right);
    r.wheel(5.0, 2);
    r.wheel(5.5, -1);
    r.frame(6.0, {{2, 6, 1}}); // tilt right
    r.click(7.0, key_a);
    s.replay_text(r);
    // Mid-unit, the space bar clears the screen; the unit and its counts go on.
    s.window->dlg.tests().reset_tests();
    s.window->dlg.end_unit();
    ASSERT_EQ(s.records.size(), 1u);
    const unit_figures& f = s.records[0].figures;
    EXPECT_EQ(f.presses, (std::array<int, button_count>{2, 1, 0, 0, 0}));
    EXPECT_EQ(f.wheel_up, 2);
    EXPECT_EQ(f.wheel_down, 1);
    EXPECT_EQ(f.tilt_right, 1);
    EXPECT_EQ(f.keys_pressed, 1);
    EXPECT_NEAR(f.peak_rate, 1000, 1);
    EXPECT_NEAR(f.median_rate, 1000, 1);
    EXPECT_EQ(f.button_chatter, 0);
    EXPECT_EQ(passed_items(s.records[0], true),
              (std::vector<std::string>{"left", "right", "report rate"}));
    // Each item with what was measured against what the plan asks.
    ASSERT_EQ(s.records[0].items.size(), 3u);
    EXPECT_EQ(s.records[0].items[0].measured, 1) << "a button passes once, pressed and released";
    EXPECT_EQ(s.records[0].items[0].limit, 1);
    EXPECT_NEAR(s.records[0].items[2].measured, 1000, 1) << "the report rate reached";
    EXPECT_EQ(s.records[0].items[2].limit, 900);
    EXPECT_GE(s.records[0].ended_ms, s.records[0].started_ms);
    EXPECT_NE(s.records[0].record_id.find(s.records[0].station), std::string::npos);
}

// The operator moves the mouse from stop to stop along a jig of 100 mm, back and forth: the
// strokes along it measure the CPI (6299.2 counts make 1600), and wandering moves between
// them do not count.
TEST(unit_verdict, cpi_is_measured_over_the_strokes_along_a_jig) {
    const std::string plan = "[mouse]\ncpi = 1600 \u00b15%\ntravel_mm = 100\n";
    // `strokes` strokes of 630 reports of `step` counts at 1000 Hz, a rest of 0.3 s after each.
    const auto jig = [](int strokes, int step, bool wander) {
        recording_text r;
        double t = 1.0;
        if (wander) { // to the jig, diagonally
            for (int i = 0; i < 300; ++i)
                r.frame(t + i / 1000.0, {{2, 0, 7}, {2, 1, 5}});
            t += 0.6;
        }
        for (int s = 0; s < strokes; ++s) {
            for (int i = 0; i < 630; ++i)
                r.frame(t + i / 1000.0, {{2, 0, s % 2 ? -step : step}, {2, 1, i % 50 ? 0 : 1}});
            t += 0.63 + 0.3;
        }
        r.click(t + 0.5, btn_left); // the rest after the last stroke is seen
        return r;
    };
    const struct {
        const char* name;
        recording_text recording;
        unit_outcome outcome;
        const char* reasons;
        std::int64_t measured;
    } cases[] = {
        {"three strokes at 1600", jig(3, 10, true), unit_outcome::pass, "", 1600},
        {"a sensor 10 % slow", jig(3, 9, false), unit_outcome::fail,
         "CPI x 1440, outside 1600 \u00b15%", 1440},
        {"two strokes of three", jig(2, 10, false), unit_outcome::aborted,
         "missing: CPI (strokes 2/3)", 1600},
        {"no stroke along the jig", jig(0, 10, true), unit_outcome::aborted,
         "missing: CPI (strokes 0/3)", -1},
    };
    for (const auto& c : cases) {
        station s(plan);
        s.replay_text(c.recording);
        // The operator reads the CPI so far beside what the unit still needs.
        const std::string shown = s.window->dlg.unit_view().missing_line();
        if (c.measured > 0) {
            EXPECT_NE(shown.find("CPI x " + std::to_string(c.measured)), std::string::npos)
                << shown;
        }
        s.window->dlg.end_unit();
        ASSERT_EQ(s.records.size(), 1u) << c.name;
        const unit_record& r = s.records[0];
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.reasons, c.reasons) << c.name;
        ASSERT_EQ(r.items.size(), 1u) << c.name;
        EXPECT_EQ(r.items[0].item, "cpi");
        EXPECT_EQ(r.items[0].measured, c.measured) << c.name;
        EXPECT_EQ(r.items[0].limit, 1600);
        EXPECT_EQ(r.items[0].passed, c.outcome == unit_outcome::pass) << c.name;
    }
}

// The jig is part of the measurement: its calibration date decides whether a CPI can judge the
// unit at all. A pass close to a limit is marked marginal, and a gauge study's records say so.
TEST(unit_verdict, the_jig_and_the_marginal_band_are_part_of_the_verdict) {
    // 1500 ±10% is 1350 to 1650; a band of 40% of the half range marks beyond 1590.
    const std::string plan =
        "[mouse]\ncpi = 1500 \u00b110%\ntravel_mm = 100\nmarginal_band = 40%\n";
    recording_text strokes; // three strokes at 1600 counts per inch
    double t = 1.0;
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < 630; ++i)
            strokes.frame(t + i / 1000.0, {{2, 0, s % 2 ? -10 : 10}});
        t += 0.93;
    }
    strokes.click(t + 0.5, btn_left);
    const struct {
        const char* due;
        bool gauge;
        unit_outcome outcome;
        const char* reasons;
    } cases[] = {
        {"2999-12-31", false, unit_outcome::pass, ""},
        {"", false, unit_outcome::pass, ""}, // a jig without a date is only named
        {"2000-01-01", false, unit_outcome::error, "jig JIG-7 calibration due 2000-01-01, past"},
        {"someday", false, unit_outcome::error, "jig JIG-7 has no readable calibration date"},
        {"2999-12-31", true, unit_outcome::pass, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.due);
        station s(plan, small_keyboard, 1033, [&](CQuorDlg::environment& env) {
            env.station.jig = "JIG-7";
            env.station.jig_calibration_due = c.due;
            env.identity.gauge_study = c.gauge;
        });
        s.replay_text(strokes);
        s.window->dlg.end_unit();
        ASSERT_EQ(s.records.size(), 1u);
        const unit_record& r = s.records[0];
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.reasons, c.reasons);
        EXPECT_EQ(r.jig, "JIG-7");
        EXPECT_EQ(r.jig_calibration_due, c.due);
        EXPECT_EQ(r.purpose, c.gauge ? "gauge study" : "");
        ASSERT_EQ(r.items.size(), 1u);
        EXPECT_EQ(r.items[0].measured, 1600);
        EXPECT_EQ(r.marginal, std::vector<std::string>{"cpi"}) << "1600 lies 100 from 1500";
    }
}

// Each button, pressed through a recording, lights one lamp; the plan item for that button
// edges the same lamp once it is released, and no other.
TEST(unit_verdict, each_button_is_judged_on_the_lamp_it_lights) {
    const struct {
        const char* plan_word;
        int evdev_code;
    } buttons[] = {
        {"left", 0x110}, {"right", 0x111}, {"middle", 0x112}, {"side", 0x113}, {"extra", 0x114}};
    const char* const lamps[] = {"bt l", "bt r", "bt m", "bt 4", "bt 5"};
    constexpr gfx::argb edge_green = 0xFF20E040;
    for (const auto& b : buttons) {
        station s(std::string("[mouse]\nbuttons = ") + b.plan_word + "\n");
        recording_text pressed, released;
        pressed.press(1.0, b.evdev_code);
        released.release(1.1, b.evdev_code);
        s.replay_text(pressed);
        std::vector<std::string> lit;
        for (const char* lamp : lamps)
            if (s.window->ui.find_widget(lamp)->checked)
                lit.push_back(lamp);
        ASSERT_EQ(lit.size(), 1u) << b.plan_word;
        s.replay_text(released);
        const gfx::surface& shown = s.window->paint_all();
        std::vector<std::string> edged;
        for (const char* lamp : lamps) {
            const _UI_ITEM* w = s.window->ui.find_widget(lamp);
            if (shown.pixel(w->x + w->width / 2, w->y - 1) == edge_green &&
                shown.pixel(w->x - 1, w->y + w->height / 2) == edge_green)
                edged.push_back(lamp);
        }
        EXPECT_EQ(edged, lit) << b.plan_word;
    }
}

// A real mouse's recording: both buttons pressed and released, no chatter.
TEST(unit_verdict, a_real_mouse_recording_passes_a_buttons_plan) {
    station s("[mouse]\nbuttons = left right\n");
    s.replay(TESTAP_DEVICE_DATA "/evemu/Saitek_Cyborg_R.A.T.5_Mouse.events");
    s.window->dlg.end_unit();
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_TRUE(s.records[0].passed()) << s.records[0].reasons;
    EXPECT_EQ(s.records[0].figures.presses[0], 2);
    EXPECT_EQ(s.records[0].figures.presses[1], 1);
}

// Units begin at start or when a device arrives, and end when it leaves, by the chord, or at
// quit; a unit that saw nothing leaves no record.
TEST(unit_lifecycle, units_follow_the_device_under_test) {
    station s("[mouse]\nbuttons = left\n");
    const auto device = [](std::uint64_t id, std::uint16_t product, bool plugged, bool gone) {
        input_device d;
        d.device = id;
        d.bus = 3;
        d.vendor = 0x1d57;
        d.product = product;
        d.name = "mouse " + std::to_string(id);
        d.plugged_in = plugged;
        d.gone = gone;
        return raw_packet{0, d};
    };
    const auto buttons = [](std::uint64_t id, std::uint16_t flags) {
        mouse_packet m;
        m.device = id;
        m.button_flags = flags;
        return raw_packet{0, m};
    };
    s.send(device(1, 0x0001, false, false)); // the station's own mouse, there at start
    s.window->dlg.end_unit();
    EXPECT_TRUE(s.records.empty()) << "a unit that saw nothing";

    s.send(device(2, 0x0002, true, false));
    s.send(device(3, 0x0002, true, false)); // the same mouse's second node: the same unit
    s.send(buttons(2, mouse_flag::left_down));
    s.send(buttons(2, mouse_flag::left_up));
    EXPECT_EQ(s.window->dlg.unit_view().missing_line(),
              "every item passed: unplug, or press left+right for the next unit");
    s.send(device(3, 0x0002, false, true)); // not the node that reported first
    EXPECT_TRUE(s.records.empty());
    s.send(device(2, 0x0002, false, true));
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.records[0].name, "mouse 2");
    EXPECT_TRUE(s.records[0].passed());
    EXPECT_EQ(s.window->dlg.unit_view().missing_line(), "missing: left button");

    // The next unit is another mouse plugged in, clicked, and ended by the left+right chord,
    // which is not part of it.
    s.send(device(4, 0x0004, true, false));
    s.send(buttons(4, mouse_flag::left_down));
    s.send(buttons(4, mouse_flag::left_up));
    s.send(buttons(4, mouse_flag::left_down));
    s.send(buttons(4, mouse_flag::right_down));
    s.send(buttons(4, mouse_flag::left_up | mouse_flag::right_up));
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[1].product, 0x0004);
    EXPECT_TRUE(s.records[1].passed());
    EXPECT_EQ(s.records[1].figures.presses[0], 1) << "the chord's press is not the unit's";
    EXPECT_EQ(s.records[1].figures.presses[1], 0);
    EXPECT_TRUE(s.window->dlg.unit_view().verdict_shown());
    EXPECT_NE(s.records[0].record_id, s.records[1].record_id);

    // A unit that began with a press and ends when the program does, unreleased: aborted.
    s.send(buttons(4, mouse_flag::left_down));
    EXPECT_FALSE(s.window->dlg.unit_view().verdict_shown()) << "the next unit reported";
    s.window->dlg.end_unit();
    ASSERT_EQ(s.records.size(), 3u);
    EXPECT_EQ(s.records[2].outcome, unit_outcome::aborted);
    EXPECT_EQ(s.records[2].reasons, "missing: left button");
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

// A wired mouse of the maker is recorded with the EEPROM identity and firmware the device list
// read from it during its own unit; units of the same model after it, whose list nobody
// opened, carry none, nor does a unit whose list showed two mice of its model, nor one whose
// list was read before its device came (the list showed what was there before).
TEST(unit_lifecycle, a_makers_wired_mouse_carries_only_its_own_eeprom_identity) {
    key_table keys;
    timing_analysis timing;
    std::vector<unit_record> records;
    unit_tracker tracker(nullptr, keys, timing, {"line-3", {}, ""},
                         [&](unit_record r) { records.push_back(std::move(r)); });
    const auto line = [](int identity) {
        device_line wired;
        wired.kind = device_kind::wired_mouse;
        wired.path = "/dev/hidraw3|vid_1d57&pid_fa60&mi_00";
        wired.identity = identity;
        wired.firmware = 0x0105;
        return wired;
    };
    const struct {
        const char* unit;
        std::uint16_t product;
        std::vector<device_line> list_read; // during the unit; none: the list was not opened
        bool read_before_device = false;    // read before the unit's device was plugged in
        int identity;
    } units[] = {
        {"A, list read", 0xfa60, {line(0x1234)}, false, 0x1234},
        {"B, same model, no list", 0xfa60, {}, false, -1},
        {"C, same model, no list", 0xfa60, {}, false, -1},
        {"D, list of two of its model", 0xfa60, {line(0x1111), line(0x2222)}, false, -1},
        {"E, list read before its device came", 0xfa60, {line(0x3333)}, true, -1},
        {"F, another product", 0xfa61, {line(0x4444)}, false, -1},
        {"G, list read again", 0xfa60, {line(0x5555)}, false, 0x5555},
    };
    std::uint64_t id = 100;
    for (const auto& u : units) {
        input_device d;
        d.device = ++id;
        d.bus = 3;
        d.vendor = 0x1d57;
        d.product = u.product;
        d.plugged_in = true;
        if (u.read_before_device)
            tracker.set_maker_lines(u.list_read);
        tracker.on_packet({0, d});
        if (!u.list_read.empty() && !u.read_before_device)
            tracker.set_maker_lines(u.list_read);
        mouse_packet m;
        m.device = d.device;
        m.button_flags = mouse_flag::middle_down;
        tracker.on_packet({0, m});
        tracker.end_unit(unit_end::by_operator);
        ASSERT_FALSE(records.empty()) << u.unit;
        EXPECT_EQ(records.back().maker_identity, u.identity) << u.unit;
        EXPECT_EQ(records.back().firmware, u.identity >= 0 ? 0x0105 : -1) << u.unit;
        EXPECT_EQ(records.back().station, "line-3");
    }
}

// A unit whose mouse keeps no identity fails for it, in words older versions read too; a
// finding of a kind a later version added reads as a reason that names it.
TEST(unit_lifecycle, a_mouse_that_keeps_no_identity_fails_and_later_kinds_still_read) {
    key_table keys;
    timing_analysis timing;
    std::vector<unit_record> records;
    unit_tracker tracker(nullptr, keys, timing, {"line-3", {}, ""},
                         [&](unit_record r) { records.push_back(std::move(r)); });
    input_device d;
    d.device = 7;
    d.bus = 3;
    d.vendor = 0x1d57;
    d.product = 0xfa60;
    d.plugged_in = true;
    tracker.on_packet({0, d});
    device_line forgetful;
    forgetful.kind = device_kind::wired_mouse;
    forgetful.path = "/dev/hidraw3|vid_1d57&pid_fa60&mi_00";
    forgetful.identity_not_kept = true;
    tracker.set_maker_lines({forgetful});
    mouse_packet m;
    m.device = 7;
    m.button_flags = mouse_flag::middle_down;
    tracker.on_packet({0, m});
    tracker.end_unit(unit_end::by_operator);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, unit_outcome::fail);
    EXPECT_EQ(records[0].maker_identity, -1);
    EXPECT_NE(records[0].reasons.find("identity not kept"), std::string::npos)
        << records[0].reasons;

    std::vector<finding> read;
    ASSERT_TRUE(findings_from_json("[{\"kind\":\"grip_worn\",\"subject\":\"left\",\"measured\":"
                                   "2,\"limit\":1,\"shortest_us\":-1,\"detail\":\"rubber\"}]",
                                   read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].kind, finding_kind::recorded_reason);
    EXPECT_EQ(read[0].detail, "grip_worn left: rubber");
}

namespace {

raw_packet device_packet(std::uint64_t id, std::uint16_t vendor, std::uint16_t product,
                         bool plugged, const std::string& serial = "") {
    input_device d;
    d.device = id;
    d.bus = 3;
    d.vendor = vendor;
    d.product = product;
    d.name = "device " + std::to_string(id);
    d.serial = serial;
    d.plugged_in = plugged;
    return raw_packet{0, d};
}

raw_packet buttons_of(std::uint64_t id, std::uint16_t flags) {
    mouse_packet m;
    m.device = id;
    m.button_flags = flags;
    return raw_packet{0, m};
}

} // namespace

// Only the device under test makes the unit: a second mouse moves the pointer but neither
// counts nor starts a unit, and the station's own devices (testap.ini) never do.
TEST(unit_lifecycle, other_devices_neither_count_nor_start_a_unit) {
    station s("[mouse]\nbuttons = left right\n");
    s.send(device_packet(1, 0x1d57, 0xfa60, true));
    s.send(buttons_of(1, mouse_flag::left_down));
    s.send(buttons_of(1, mouse_flag::left_up));
    // A second mouse, there since start, clicks right: not the unit's.
    s.send(device_packet(2, 0x046d, 0xc077, false));
    s.send(buttons_of(2, mouse_flag::right_down));
    s.send(buttons_of(2, mouse_flag::right_up));
    EXPECT_EQ(s.window->ui.find_widget("bt r")->counter_a, 0) << "its lamp stays dark";
    EXPECT_EQ(s.window->dlg.unit_view().missing_line(), "missing: right button");
    s.window->dlg.end_unit();
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.records[0].product, 0xfa60);
    EXPECT_EQ(s.records[0].figures.presses[1], 0);

    // The station's own mouse, named by vendor:product and serial, never starts one.
    line_settings line{"bench", {"046d:c077=SN1"}, ""};
    key_table keys;
    timing_analysis timing;
    std::vector<unit_record> records;
    unit_tracker tracker(nullptr, keys, timing, line,
                         [&](unit_record r) { records.push_back(std::move(r)); });
    tracker.on_packet(device_packet(5, 0x046d, 0xc077, false, "SN1"));
    EXPECT_FALSE(tracker.on_packet(buttons_of(5, mouse_flag::left_down)).for_unit);
    tracker.on_packet(buttons_of(5, mouse_flag::left_up));
    EXPECT_EQ(tracker.device_under_test(), nullptr);
    tracker.on_packet(device_packet(6, 0x046d, 0xc077, false, "SN2")); // the same model, a unit
    EXPECT_TRUE(tracker.on_packet(buttons_of(6, mouse_flag::left_down)).for_unit);
    tracker.end_unit(unit_end::by_operator);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].serial, "SN2");
}

// The action that ends the program is not part of the unit: a click on Quit after the chord,
// or Alt+F4 on the keyboard under test, leaves no record of its own.
TEST(unit_lifecycle, the_click_on_quit_and_alt_f4_are_not_part_of_a_unit) {
    station s("[mouse]\nbuttons = left right\n");
    s.send(buttons_of(1, mouse_flag::left_down));
    s.send(buttons_of(1, mouse_flag::right_down));
    s.send(buttons_of(1, mouse_flag::left_up | mouse_flag::right_up));
    EXPECT_TRUE(s.records.empty()) << "the chord alone tested nothing";
    s.send(buttons_of(1, mouse_flag::left_down));
    s.send(buttons_of(1, mouse_flag::left_up));
    _UI_ITEM* quit = s.window->ui.find_widget("bt close");
    s.window->dlg.dispatch_command(pointer_event::click, quit, command_id::quit);
    s.window->dlg.end_unit();
    EXPECT_TRUE(s.records.empty()) << "the click on Quit is no unit";

    station k("[keyboard]\nkeys = Esc\n");
    const auto key = [&](std::uint16_t make, std::uint16_t vkey, std::uint32_t message) {
        key_packet p;
        p.device = 4;
        p.make_code = make;
        p.vkey = vkey;
        p.message = message;
        k.send(raw_packet{0, p});
    };
    key(1, 27, key_message::keydown);
    key(1, 27, key_message::keyup);
    key(0x38, 0x12, key_message::syskeydown);
    key(0x3E, 115, key_message::syskeydown);
    k.window->dlg.end_unit();
    ASSERT_EQ(k.records.size(), 1u);
    EXPECT_TRUE(k.records[0].passed()) << k.records[0].reasons;
    EXPECT_EQ(k.records[0].figures.keys_pressed, 1) << "Alt and F4 are taken back";
}

// The operator's last frame stays up with no tick to come: it shows all the movement, however
// little time the paced totals' label had to follow it.
TEST(unit_verdict, the_final_frame_shows_the_totals_of_all_movement) {
    station s("[mouse]\nbuttons = left\n");
    s.send(buttons_of(1, mouse_flag::left_down));
    s.send(buttons_of(1, mouse_flag::left_up));
    for (int i = 0; i < 2; ++i) {
        s.send({1000, mouse_packet{1, 0, 0, 0, 5, 3}});
        s.window->dlg.on_input_batch_end();
    }
    s.window->dlg.end_unit();
    ASSERT_EQ(s.records.size(), 1u);
    std::string shown;
    s.window->window.on_paint_now = [&] { shown = s.window->ui.widget_text("xy"); };
    ASSERT_TRUE(s.window->dlg.show_final_verdict());
    EXPECT_EQ(shown, counter_text(s.window->dlg.mouse().counters));
    EXPECT_EQ(s.window->dlg.mouse().counters.move_total_x, 10);
}

// A chattering unit shows FAIL, naming the switch, while the test goes on.
TEST(unit_verdict, a_fault_shows_fail_before_the_unit_ends) {
    station s("[mouse]\nbuttons = left right\n");
    recording_text r;
    r.click(1.0, btn_left);
    r.click(1.084, btn_left); // 4 ms after its release
    s.replay_text(r);
    EXPECT_EQ(s.window->dlg.unit_view().unit_state(), unit_view::state::failed);
    EXPECT_EQ(s.window->dlg.unit_view().missing_line(), "FAIL: left button chatter \u00d71, 4 ms");
    EXPECT_TRUE(s.records.empty());
    // In Chinese the same, in Chinese; the record keeps its English reasons.
    station zh("[mouse]\nbuttons = left right\n", small_keyboard, 1028);
    zh.replay_text(r);
    EXPECT_EQ(zh.window->dlg.unit_view().missing_line(), "不合格：左鍵 連擊 \u00d71，4 ms");
    zh.window->dlg.end_unit();
    ASSERT_EQ(zh.records.size(), 1u);
    EXPECT_EQ(zh.records[0].reasons, "left button chatter \u00d71, 4 ms; missing: right button");
    EXPECT_EQ(findings_text(zh.records[0].findings, true, 1), "左鍵 連擊 \u00d71，4 ms");
}

// One plan judges mice on [mouse] and keyboards on [keyboard]; a product's own section wins;
// the README's example passes a mouse that does what it lists; a changed plan is read again
// between units.
TEST(unit_verdict, plans_judge_each_device_kind_and_product_on_their_sections) {
    const std::string readme_plan = "[mouse]\nbuttons = left right middle\nwheel_up = 3\n"
                                    "wheel_down = 3\n[faults]\nchatter_allowed = 0\n"
                                    "[keyboard]\nkeys = all\n[mouse 1d57:fa60]\nbuttons = left\n";
    station s(readme_plan);
    recording_text mouse;
    mouse.click(1.0, btn_left);
    mouse.click(1.5, btn_right);
    mouse.click(2.0, 0x112);
    for (int i = 0; i < 3; ++i)
        mouse.wheel(3.0 + i * 0.1, 1);
    for (int i = 0; i < 3; ++i)
        mouse.wheel(4.0 + i * 0.1, -1);
    s.replay_text(mouse);
    s.window->dlg.end_unit();
    ASSERT_EQ(s.records.size(), 1u);
    // The recording's mouse is 1d57:fa60: its own section asks for the left button only.
    EXPECT_TRUE(s.records[0].passed()) << s.records[0].reasons;
    EXPECT_EQ(passed_items(s.records[0], true), (std::vector<std::string>{"left"}));
    EXPECT_EQ(s.records[0].plan, "testplan.ini");
    EXPECT_EQ(s.records[0].plan_checksum.size(), 64u);

    // Another product takes the general [mouse]; keys are not asked of a mouse.
    s.folder.write("testplan.ini", readme_plan + "; changed\n");
    recording_text other = mouse;
    other.text.replace(other.text.find("1d57 fa60"), 9, "046d c077");
    s.replay_text(other);
    s.window->dlg.end_unit();
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_TRUE(s.records[1].passed()) << s.records[1].reasons;
    EXPECT_EQ(passed_items(s.records[1], true),
              (std::vector<std::string>{"left", "right", "middle", "wheel up", "wheel down"}));
    EXPECT_NE(s.records[1].plan_checksum, s.records[0].plan_checksum) << "read again";

    // A keyboard under the same plan is judged on its keys and shows its picture by itself.
    recording_text keys;
    keys.click(1.0, key_esc);
    s.replay_text(keys);
    EXPECT_EQ(s.window->ui.find_widget("bt kb")->checked, 1);
    EXPECT_EQ(s.window->dlg.keyboard().picture_shown, 1);
}

// Keys of the same name are told apart as their caps and places say, on the shipped layout.
TEST(plan_items, keys_are_named_as_on_their_caps) {
    key_table keys;
    ASSERT_TRUE(load_keyboard_layout(TESTAP_SOURCE_DIR "/res/keyboard.ini", keys));
    const auto name_of_code = [&](int code) {
        for (int i = 0; i < keys.key_count; ++i)
            if (keys.keys[static_cast<std::size_t>(i)].code == code)
                return key_cap_name(keys, i);
        return std::string("(none)");
    };
    const struct {
        int code;
        const char* name;
    } cases[] = {{0x02, "1"},
                 {0x4F, "Keypad 1"},
                 {0x1C, "Enter"},
                 {0xE01C, "Enter (keypad)"},
                 {0x2A, "Shift (left)"},
                 {0x36, "Shift (right)"},
                 {0x1E, "A"},
                 {0x3B, "F1"}};
    for (const auto& c : cases)
        EXPECT_EQ(name_of_code(c.code), c.name) << std::hex << c.code;
}

namespace {

constexpr std::uint16_t vk_shift = 0x10, vk_return = 0x0D;

raw_packet key_of(std::uint64_t device, std::uint16_t vkey, bool down, std::uint64_t t_us) {
    key_packet k;
    k.device = device;
    k.vkey = vkey;
    k.make_code = static_cast<std::uint16_t>(vkey & 0x7F);
    k.message = down ? key_message::keydown : key_message::keyup;
    raw_packet p{static_cast<std::uint32_t>(t_us / 1000), k};
    p.time_us = t_us;
    return p;
}

// Types `text` and Enter on `device`, a key every `gap_us`, with Shift around capitals and
// colons as a scanner in a US layout does. Gives the time after the last key.
std::uint64_t type_text(unit_tracker& tracker, std::uint64_t device, const std::string& text,
                        std::uint64_t t_us, std::uint64_t gap_us) {
    const auto tap = [&](std::uint16_t vkey) {
        tracker.on_packet(key_of(device, vkey, true, t_us));
        tracker.on_packet(key_of(device, vkey, false, t_us + 300));
        t_us += gap_us;
    };
    for (const char c : text) {
        const bool shifted = (c >= 'A' && c <= 'Z') || c == ':';
        if (shifted)
            tracker.on_packet(key_of(device, vk_shift, true, t_us));
        tap(static_cast<std::uint16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A'
                                       : c == '-'           ? 0xBD
                                       : c == ':'           ? 0xBA
                                                            : c));
        if (shifted)
            tracker.on_packet(key_of(device, vk_shift, false, t_us - gap_us + 400));
    }
    tap(vk_return);
    return t_us;
}

struct scan_station {
    explicit scan_station(const std::string& plan_text, identity_settings identity = {},
                          std::vector<std::string> scanners = {}) {
        folder.write("testplan.ini", plan_text);
        plan = std::make_unique<plan_file>(folder.file("testplan.ini"), keys);
        line_settings line{"bench", {}, "", std::move(scanners), std::move(identity), "9.9"};
        tracker = std::make_unique<unit_tracker>(plan.get(), keys, timing, line,
                                                 [this](unit_record r) { records.push_back(r); });
    }
    void click(std::uint64_t device) {
        tracker->on_packet(buttons_of(device, mouse_flag::left_down));
        tracker->on_packet(buttons_of(device, mouse_flag::left_up));
    }
    std::string said() const {
        const auto& e = tracker->identity().last_event();
        return e ? (e->accepted ? "" : "refused: ") + e->said.en : "";
    }

    temp_folder folder;
    key_table keys;
    timing_analysis timing;
    std::unique_ptr<plan_file> plan;
    std::unique_ptr<unit_tracker> tracker;
    std::vector<unit_record> records;
};

} // namespace

// A keyboard that types like a scanner names the unit and becomes the station's; its first scan
// takes back the unit it began. A hand that types is no scanner; badges name the operator.
TEST(unit_identity, scans_name_the_unit_the_operator_and_the_work_order) {
    scan_station s("[mouse]\nbuttons = left\n[unit]\nserial = required\n"
                   "serial_pattern = ^[A-Z0-9]{8,16}$\n",
                   {"OP:", "WO:", "", "", ""});
    unit_tracker& t = *s.tracker;
    // The scanner's first key started a unit; its Enter takes it back.
    std::uint64_t at = type_text(t, 9, "AB12CD34", 1'000'000, 2'000);
    EXPECT_EQ(t.device_under_test(), nullptr);
    EXPECT_EQ(t.identity().serial(), "AB12CD34");
    at = type_text(t, 9, "OP:Wang", at + 1'000'000, 2'000);
    at = type_text(t, 9, "WO:77-1", at + 1'000'000, 2'000);
    EXPECT_EQ(s.said(), "work order 77-1");
    // A label the plan's pattern refuses changes nothing, and says why.
    at = type_text(t, 9, "short", at + 1'000'000, 2'000);
    EXPECT_EQ(s.said(), "refused: serial \u201Cshort\u201D refused: it does not match "
                        "^[A-Z0-9]{8,16}$");
    EXPECT_EQ(t.identity().serial(), "AB12CD34");

    s.click(1);
    // A second keyboard typed by a hand (80 ms a key) is neither a scan nor the unit's.
    at = type_text(t, 10, "ZZ99ZZ99", at + 1'000'000, 80'000);
    EXPECT_EQ(t.identity().serial(), "AB12CD34");
    // Scanned while the unit runs: the next unit's.
    at = type_text(t, 9, "NEXT0001", at + 1'000'000, 2'000);
    EXPECT_EQ(s.said(), "serial NEXT0001 for the next unit");
    t.end_unit(unit_end::by_operator);
    s.click(1);
    t.end_unit(unit_end::by_operator);
    s.click(1); // a third unit nobody scanned
    t.end_unit(unit_end::by_operator);

    ASSERT_EQ(s.records.size(), 3u);
    EXPECT_EQ(s.records[0].unit_serial, "AB12CD34");
    EXPECT_EQ(s.records[0].operator_name, "Wang");
    EXPECT_EQ(s.records[0].work_order, "77-1");
    EXPECT_EQ(s.records[0].program_version, "9.9");
    EXPECT_EQ(s.records[0].outcome, unit_outcome::pass);
    EXPECT_EQ(s.records[0].figures.keys_pressed, 0) << "no scan is the unit's";
    EXPECT_EQ(s.records[1].unit_serial, "NEXT0001");
    EXPECT_EQ(s.records[2].unit_serial, "");
    EXPECT_EQ(s.records[2].outcome, unit_outcome::error);
    EXPECT_EQ(s.records[2].reasons, "no serial");
    EXPECT_EQ(s.records[2].operator_name, "Wang") << "kept until changed";
}

// A named unit that tested nothing (its buttons are dead) is recorded, never PASS, and its
// serial does not pass on to the next unit; the serial scanned meanwhile goes to the next.
TEST(unit_identity, a_named_unit_that_tested_nothing_keeps_its_serial_and_fails) {
    scan_station s("[mouse]\nbuttons = left\n");
    unit_tracker& t = *s.tracker;
    std::uint64_t at = type_text(t, 9, "UNIT-B", 1'000'000, 2'000);
    mouse_packet moved;
    moved.device = 2;
    moved.dx = 5;
    t.on_packet({0, moved});
    at = type_text(t, 9, "UNIT-C", at + 1'000'000, 2'000);
    t.end_unit(unit_end::by_operator);
    s.click(2); // the next unit, on the same cable
    t.end_unit(unit_end::by_operator);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[0].unit_serial, "UNIT-B");
    EXPECT_EQ(s.records[0].outcome, unit_outcome::fail);
    EXPECT_NE(s.records[0].reasons.find("nothing tested"), std::string::npos)
        << s.records[0].reasons;
    EXPECT_EQ(s.records[1].unit_serial, "UNIT-C");
    EXPECT_EQ(s.records[1].outcome, unit_outcome::pass);
}

// A keyboard under test typed fast stays the unit; a named scanner scans at any speed.
TEST(unit_identity, a_keyboard_under_test_is_no_scanner_and_a_named_one_always_is) {
    scan_station s("[keyboard]\nkeys = 0x1E\n", {}, {"05e0:1200"});
    unit_tracker& t = *s.tracker;
    t.on_packet(device_packet(3, 0x046d, 0xc31c, true));
    t.on_packet(key_of(3, 'Q', true, 500'000));
    t.on_packet(key_of(3, 'Q', false, 560'000));
    std::uint64_t at = type_text(t, 3, "asdf", 2'000'000, 5'000);
    EXPECT_FALSE(t.identity().last_event()) << "the unit's own keys";
    ASSERT_NE(t.device_under_test(), nullptr);
    EXPECT_EQ(t.device_under_test()->device, 3u);

    // A palm on the keyboard under test: keys together in one report, then Enter. No scan.
    at += 1'000'000;
    for (const std::uint16_t vkey : {std::uint16_t{'J'}, std::uint16_t{'K'}, std::uint16_t{'L'}})
        t.on_packet(key_of(3, vkey, true, at));
    t.on_packet(key_of(3, vk_return, true, at));
    for (const std::uint16_t vkey :
         {std::uint16_t{'J'}, std::uint16_t{'K'}, std::uint16_t{'L'}, vk_return})
        t.on_packet(key_of(3, vkey, false, at + 50'000));
    EXPECT_FALSE(t.identity().last_event()) << "keys pressed together are no scan";
    ASSERT_NE(t.device_under_test(), nullptr);

    t.on_packet(device_packet(4, 0x05e0, 0x1200, false));
    type_text(t, 4, "SLOW-1", at + 1'000'000, 200'000);
    EXPECT_EQ(t.identity().serial(), "SLOW-1");
    t.end_unit(unit_end::by_operator);
    ASSERT_EQ(s.records.size(), 1u);
    EXPECT_EQ(s.records[0].figures.keys_pressed, 10) << "Q, four letters, Enter, the palm's four";
    EXPECT_EQ(s.records[0].unit_serial, "SLOW-1");
}

// What people or scanners give as a serial, operator or work order.
TEST(unit_identity, entries_that_would_break_a_record_are_refused) {
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {"SN-0001", false},
        {"王小明", false},
        {"O'Brien \"x\"; DROP TABLE units;--", false}, // stored as text, escaped where shown
        {"<b>bold</b>", false},
        {"", true},
        {std::string(10'000, 'A'), true},
        {std::string(max_entry_length, 'A'), false},
        {[] {
             std::string s;
             for (std::size_t i = 0; i < max_entry_length; ++i)
                 s += "王"; // characters, not bytes
             return s;
         }(),
         false},
        {std::string(max_entry_length + 1, 'A'), true},
        {"tab\there", true},
        {"bell\a", true},
        {"\xC2\x85next line", true}, // C1 control
        {"\xFF\xFE", true},          // no UTF-8
        {"\xE0\x80\xAF", true},      // overlong
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry_problem(c.text).has_value(), c.refused) << c.text.substr(0, 40);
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
