// Units under test through the whole window: the verdict and record a replayed recording
// gives against a plan, and where units begin and end.
#include "poll_until.h"
#include "results/finding_text.h"
#include "unit_station.h"
#include <fstream>
#include <random>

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

// The sensor along a jig of 100 mm at 1600 CPI (6299 counts a stroke), judged on the plan's
// limits: slow strokes take 1 s (0.1 m/s) and fast ones 0.1 s (1 m/s), back and forth.
struct jig_strokes {
    recording_text r;
    double t = 1.0;
    // One stroke of `counts` spread evenly over `reports` at 1000 Hz, then a rest of 0.3 s;
    // `wobble` moves y by +wobble and -wobble in turn (positions 0, w, 0, w...).
    void stroke(int counts, int reports, int wobble = 0) {
        const int sign = (strokes++ % 2) ? -1 : 1;
        for (int i = 0; i < reports; ++i) {
            const int dx = (i + 1) * counts / reports - i * counts / reports;
            const int dy = wobble == 0 ? 0 : (i % 2 ? -wobble : wobble);
            r.frame(t + i / 1000.0, {{2, 0, sign * dx}, {2, 1, dy}});
        }
        t += reports / 1000.0 + 0.3;
    }
    void slow(int counts = 6299, int wobble = 0) { stroke(counts, 1000, wobble); }
    void fast(int counts = 6299) { stroke(counts, 100); }
    // Reports pinned at an 8-bit path's limit, between strokes.
    void flick() {
        for (int i = 0; i < 5; ++i)
            r.frame(t + i / 1000.0, {{2, 1, 127}});
        t += 0.3;
    }
    recording_text done() {
        r.click(t + 0.5, btn_left); // the rest after the last stroke is seen
        return r;
    }
    int strokes = 0;
};

TEST(unit_verdict, the_sensor_along_the_jig_is_judged_on_the_plans_limits) {
    const std::string plan = "[mouse]\ncpi = 1600 \u00b15%\ntravel_mm = 100\n"
                             "acceleration_max = 1%\njitter_max = 10 um\n"
                             "[faults]\npinned_allowed = 0\n";
    const auto honest = [] {
        jig_strokes j;
        j.slow(), j.fast(), j.slow(), j.fast();
        return j;
    };
    const struct {
        const char* name;
        recording_text recording;
        unit_outcome outcome;
        const char* reasons;
    } cases[] = {
        {"an honest sensor", honest().done(), unit_outcome::pass, ""},
        {"8 % more counts when fast",
         [] {
             jig_strokes j;
             j.slow(), j.fast(6803), j.slow(), j.fast(6803);
             return j.done();
         }(),
         unit_outcome::fail, "acceleration 8.00 %, beyond \u00b11.00 %"},
        {"every stroke at one speed",
         [] {
             jig_strokes j;
             j.slow(), j.slow(), j.slow();
             return j.done();
         }(),
         unit_outcome::aborted, "missing: acceleration (strokes at two speeds)"},
        {"a wobble of 1 count about the line on the slow strokes",
         [] {
             jig_strokes j;
             j.slow(6299, 2), j.fast(), j.slow(6299, 2), j.fast();
             return j.done();
         }(),
         unit_outcome::fail, "path jitter"},
        {"an 8-bit data path",
         [&] {
             jig_strokes j = honest();
             j.flick();
             return j.done();
         }(),
         unit_outcome::fail, "5 reports pinned at 127"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        station s(plan);
        s.replay_text(c.recording);
        s.window->dlg.end_unit();
        ASSERT_EQ(s.records.size(), 1u);
        const unit_record& r = s.records[0];
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.reasons.substr(0, std::string_view(c.reasons).size()), c.reasons) << r.reasons;
        ASSERT_EQ(r.items.size(), 3u);
        EXPECT_EQ(r.items[1].item, "acceleration");
        EXPECT_EQ(r.items[1].limit, 100) << "kept in hundredths";
        EXPECT_EQ(r.items[2].item, "path jitter");
        EXPECT_EQ(r.items[2].limit, 1000);
        // The timing rests on the kernel's stamps of a steady 1000 Hz.
        EXPECT_EQ(r.sensor.stamps, platform::kernel_stamps.name);
        ASSERT_TRUE(r.sensor.rate_hz);
        EXPECT_NEAR(*r.sensor.rate_hz, 1000, 1);
        EXPECT_TRUE(r.sensor.rate_withheld.empty());
    }
    const auto sensor_of = [&](std::size_t i) {
        station s(plan);
        s.replay_text(cases[i].recording);
        s.window->dlg.end_unit();
        return s.records.at(0);
    };
    const unit_record straight = sensor_of(0);
    ASSERT_TRUE(straight.sensor.acceleration_percent && straight.sensor.jitter_um);
    EXPECT_EQ(*straight.sensor.acceleration_percent, 0);
    EXPECT_NEAR(*straight.sensor.slow_m_per_s, 0.1, 0.002);
    EXPECT_NEAR(*straight.sensor.fast_m_per_s, 1.0, 0.02);
    EXPECT_EQ(*straight.sensor.jitter_um, 0);
    EXPECT_EQ(straight.items[1].measured, 0);
    EXPECT_EQ(straight.sensor.pinned_reports, 0);

    const unit_record gain = sensor_of(1);
    EXPECT_NEAR(*gain.sensor.acceleration_percent, 8.0, 0.01); // 6803 / 6299
    EXPECT_EQ(gain.items[1].measured, 800);
    EXPECT_FALSE(gain.items[1].passed);

    EXPECT_FALSE(sensor_of(2).sensor.acceleration_percent);

    // Positions 0, 2, 0, 2 about a line through 1: 1 count from it, 15.9 µm at 1600 CPI.
    const unit_record wobble = sensor_of(3);
    EXPECT_NEAR(*wobble.sensor.jitter_um, 25.4e3 / 1600, 0.3);
    EXPECT_NEAR(static_cast<double>(wobble.items[2].measured), 1587.5, 30);

    const unit_record pinned = sensor_of(4);
    EXPECT_EQ(pinned.sensor.pinned_at, 127);
    EXPECT_EQ(pinned.sensor.pinned_reports, 5);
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
    EXPECT_EQ(findings_text(zh.records[0].findings, texts::of_language(1028), 1),
              "左鍵 連擊 \u00d71，4 ms");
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
