// The test plan: a broken plan named with its line, every item read, keys named as on their
// caps.
#include "unit_station.h"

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
        {"[mouse]\nbuttons = left\nacceleration_max = 1%\n",
         "line 3: 'acceleration_max' is measured along the jig: it needs 'cpi'"},
        {"[mouse]\ncpi = 800\ntravel_mm = 50\n[mouse 046d:c077]\njitter_max = 5 um\n",
         "line 5: 'jitter_max' is measured along the jig: it needs 'cpi' and 'travel_mm' in "
         "[mouse 046d:c077]"},
        {"[mouse]\ncpi = 800\ntravel_mm = 50\nacceleration_max = fast\n",
         "line 4: 'acceleration_max' is a percentage below 100"},
        {"[mouse]\ncpi = 800\ntravel_mm = 50\njitter_max = 5 mm\n",
         "line 4: 'jitter_max' is in micrometres"},
        {"[faults]\npinned_allowed = some\n", "line 2: 'pinned_allowed' needs a whole number"},
    };
    for (const auto& c : cases) {
        // A new station for each plan, so the single record checked below can only come from this
        // case.
        station s(c.text);
        const unit_view& coverage = s.window->dlg.unit_view();
        // With no plan read there is nothing to be missing, so the line stays empty before any
        // input.
        EXPECT_EQ(coverage.missing_line(), "") << c.text;
        recording_text r;
        // One real click, so that the unit has input: the empty item list below is then due to the
        // plan and not to an idle unit. Several of these plans even ask for the left button, on a
        // line that is itself correct.
        r.click(1.0, btn_left);
        s.replay_text(r);
        s.window->dlg.end_unit();
        // The checks below index the first record, so a wrong count ends the whole test here, with
        // the cases after it.
        ASSERT_EQ(s.records.size(), 1u) << c.text;
        EXPECT_TRUE(s.records[0].items.empty()) << c.text;
        EXPECT_EQ(s.records[0].outcome, unit_outcome::error) << c.text;
        EXPECT_NE(s.records[0].reasons.find(c.error), std::string::npos) << s.records[0].reasons;
        // Asked again after the unit has ended: the problem belongs to the plan and must outlast
        // the unit.
        const std::string shown = s.window->dlg.unit_view().plan_problem();
        EXPECT_NE(shown.find(c.error), std::string::npos) << shown;
    }
}

TEST(test_plan, a_plan_reads_every_item) {
    // The text varies what the parser must put up with: a comment line, a capital in the section
    // name, an equals sign without spaces, and a second list of keys under keys_2.
    const plan_reading r = parse_test_plan("; a comment\n[Mouse]\nbuttons = left side extra\n"
                                           "wheel_up = 3\nwheel_down=2\ntilt_left = 1\n"
                                           "min_report_rate = 900\n[faults]\nchatter_allowed = 1\n"
                                           "lost_allowed = 5\n[keyboard]\nkeys = Esc 0xE01C\n"
                                           "keys_2 = all\n",
                                           "testplan.ini");
    // The plan is dereferenced from here on, so a failed reading must stop the test, with the
    // parser's own error as the message.
    ASSERT_TRUE(r.plan) << r.error;
    const unit_plan& p = r.plan->general.items;
    // The words left, side and extra set places 0, 3 and 4; the two buttons not named stay false.
    EXPECT_EQ(p.buttons, (std::array<bool, button_count>{true, false, false, true, true}));
    EXPECT_EQ(p.wheel_up, 3);
    EXPECT_EQ(p.wheel_down, 2);
    EXPECT_EQ(p.tilt_left, 1);
    // Not in the text, so it keeps zero and asks for nothing.
    EXPECT_EQ(p.tilt_right, 0);
    EXPECT_EQ(p.min_report_rate, 900);
    EXPECT_EQ(p.chatter_allowed, 1);
    EXPECT_EQ(p.lost_allowed, 5);
    // The word 'all' sets this flag and adds no entry to the list, which therefore holds just the
    // two keys named on the line before it.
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
        // A bare 1600 gets the default of 5 percent. Exact comparison works here because 5, 2.5
        // and 3 have exact binary forms.
        EXPECT_EQ(jig.plan->general.items.cpi_tolerance_percent, tolerance) << written;
        EXPECT_EQ(jig.plan->general.items.travel_mm, 100) << written;
        EXPECT_EQ(jig.plan->general.items.cpi_strokes, 4) << written;
    }
    // The sensor along the jig, its limits written with or without their units.
    for (const auto& [acceleration, jitter, percent, um] : {std::tuple{"1%", "10 um", 1.0, 10.0},
                                                            {"0.5 %", "7.5 \u00b5m", 0.5, 7.5},
                                                            {"2", "12", 2.0, 12.0}}) {
        // cpi and travel_mm have to be there: without them both limits are refused, as the broken
        // plans above show. A bare 2 and 12 are read as percent and micrometres.
        const plan_reading sensor =
            parse_test_plan("[mouse]\ncpi = 1600\ntravel_mm = 100\nacceleration_max = " +
                                std::string(acceleration) + "\njitter_max = " + jitter +
                                "\n[faults]\npinned_allowed = 2\n",
                            "testplan.ini");
        ASSERT_TRUE(sensor.plan) << sensor.error;
        EXPECT_EQ(sensor.plan->general.items.acceleration_max_percent, percent);
        EXPECT_EQ(sensor.plan->general.items.jitter_max_um, um);
        EXPECT_EQ(sensor.plan->general.items.pinned_allowed, 2);
    }
    // The shipped example is a plan as it stands.
    const plan_reading example = load_test_plan(TESTAP_SOURCE_DIR "/res/testplan.example.ini");
    ASSERT_TRUE(example.plan) << example.error;
    // Tied to the shipped file: a new rate in the example needs the same change here.
    EXPECT_EQ(example.plan->general.items.min_report_rate, 900);
    // No file is no plan, and no complaint.
    const plan_reading none = load_test_plan("/nonexistent/testplan.ini");
    EXPECT_FALSE(none.plan);
    // The empty error is what tells an absent file from a broken one, since neither yields a plan.
    EXPECT_EQ(none.error, "");
}

// Keys of the same name are told apart as their caps and places say, on the shipped layout.
TEST(plan_items, keys_are_named_as_on_their_caps) {
    key_table keys;
    ASSERT_TRUE(load_keyboard_layout(TESTAP_SOURCE_DIR "/res/keyboard.ini", keys));
    // Looks the code up in the table and names the key by its index, since the name depends on the
    // other keys in the table as well. A code the layout lacks gives "(none)", which fails the
    // comparison with a readable text.
    const auto name_of_code = [&](int code) {
        for (int i = 0; i < keys.key_count; ++i)
            if (keys.keys[static_cast<std::size_t>(i)].code == code)
                return key_cap_name(keys, i);
        return std::string("(none)");
    };
    // Pairs that share a legend: the 1 of the top row stays plain and the keypad's is marked,
    // likewise Enter, where 0xE01C is 0x1C with the E0 prefix. Both Shifts name their side, as
    // neither is the plain one. A and F1 share their legend with no other key and get no addition.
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
