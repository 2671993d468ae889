// The mouse and keyboard tests at the packet boundary: built packets in, widgets and test state
// out.
#include "render_support.h"

#include <cstdio>

namespace {

// The fixture sends packets straight into the dialog's tests, with no real device or window
// message, and reads back widgets and counters. GoogleTest builds a new one for each TEST_F, so
// counts, track and cursor start afresh there, but they carry over between the rounds of a loop
// inside one test.
class input : public ::testing::Test {
  protected:
    // The window's cursor and the tests' own position start at the same point; the positions
    // expected below are reckoned from (100, 100).
    input() {
        pw.window.cursor = {100, 100};
        mt().counters.cursor_pos = {100, 100};
    }
    input_tests& t() { return pw.dlg.tests(); }
    mouse_test& mt() { return pw.dlg.mouse(); }
    keyboard_test& kb() { return pw.dlg.keyboard(); }
    maker_notice& notice() { return pw.dlg.notice(); }
    _UI_ITEM* w(const char* name) { return pw.ui.find_widget(name); }

    // The time is the report's stamp, 1000 unless given, which the report rate test asks for. The
    // finer stamp that follows the packet is left at its default here, so tests of button timing
    // build their packets themselves.
    void mouse(std::uint16_t flags, int dx = 0, int dy = 0, std::int16_t wheel = 0,
               std::int16_t hwheel = 0, std::uint32_t time = 1000) {
        mouse_packet m;
        m.device = 7;
        m.button_flags = flags;
        m.dx = dx;
        m.dy = dy;
        m.wheel_data = wheel;
        m.hwheel_data = hwheel;
        // Each report a batch of its own, as the window delivers one that comes alone.
        t().on_raw_input({time, m});
        t().finish_batch();
    }
    // A release needs both the keyup message and the brk flag, as the callers pass them. There is
    // no finish_batch here: the results are read straight after on_raw_input.
    void key(std::uint16_t make, std::uint16_t vkey, std::uint32_t message,
             std::uint16_t flags = 0) {
        // One device with keys and buttons: the unit under test is the device that reports
        // first, and another device's reports would not reach the tests.
        key_packet k;
        k.device = 7;
        k.make_code = make;
        k.vkey = vkey;
        k.message = message;
        k.flags = flags;
        t().on_raw_input({0, k});
    }
    // The one test that uses this sends no mouse or key packets, so its device is the only one
    // heard from.
    void hid(std::vector<std::uint8_t> report) {
        hid_packet h;
        h.device = 9;
        h.report = std::move(report);
        t().on_raw_input({0, h});
    }
    // Calls the timer handler directly, so pacing is counted in ticks and no test waits for real
    // time.
    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            pw.dlg.on_timer();
    }
    // Copies the points under the track's lock, so the caller compares a snapshot and holds no
    // lock while doing so.
    std::vector<gfx::point> track_points() {
        std::lock_guard lk(mt().track.lock);
        return mt().track.points;
    }
    painted_window pw{1024, 768};
};

TEST_F(input, buttons_light_their_lamps_count_and_colour_the_track) {
    struct row {
        std::uint16_t down, up;
        const char* lamp;
        int bit;
        std::uint32_t colour;
    };
    // In each row the release flag is the press flag shifted left by one bit. The last two rows
    // cross over: raw button 4 lights "bt 5" with bit 16, and raw button 5 lights "bt 4" with bit
    // 8.
    const row rows[] = {{0x0001, 0x0002, "bt l", 1, 0xFFFF0000},
                        {0x0004, 0x0008, "bt r", 2, 0xFF0000FF},
                        {0x0010, 0x0020, "bt m", 4, 0xFF00FF00},
                        {0x0040, 0x0080, "bt 5", 16, 0xFF00FFFF}, // raw button 4
                        {0x0100, 0x0200, "bt 4", 8, 0xFFFFFF00}}; // raw button 5
    // The rows share one window. Each button is released before the next is pressed, so the mask
    // holds a single bit at a time and goes back to 0 in between.
    for (const row& r : rows) {
        mouse(r.down);
        EXPECT_EQ(w(r.lamp)->checked, 1) << r.lamp;
        // The first counter takes presses and the second releases, so here only the first has
        // moved.
        EXPECT_EQ(w(r.lamp)->counter_a, 1) << r.lamp;
        EXPECT_EQ(mt().button_mask, r.bit) << r.lamp;
        EXPECT_EQ(mt().track.colour, r.colour) << r.lamp;
        mouse(r.up);
        EXPECT_EQ(w(r.lamp)->checked, 0) << r.lamp;
        EXPECT_EQ(w(r.lamp)->counter_b, 1) << r.lamp;
        EXPECT_EQ(mt().button_mask, 0) << r.lamp;
    }
    // A press and release alone: the point at the press, then a pen lift.
    EXPECT_EQ(track_points().front(), (gfx::point{100, 100}));
    EXPECT_EQ(track_points()[1], track_store::lift);
    // Five buttons, each leaving a press point and a lift, make ten.
    EXPECT_EQ(track_points().size(), 10u);
}

TEST_F(input, packets_of_no_device_are_ignored_whole) {
    // Built by hand, since the helper sets device 7. It carries a press and a movement together,
    // to show that neither gets through.
    mouse_packet m;
    m.button_flags = mouse_flag::left_down;
    m.dx = 5;
    t().on_raw_input({0, m});
    EXPECT_EQ(mt().button_mask, 0);
    EXPECT_EQ(mt().counters.move_total_x, 0);
}

TEST_F(input, movement_counts_pins_the_cursor_and_stamps_the_report) {
    mouse(0, 5, 0);
    EXPECT_EQ(mt().counters.move_total_x, 5);
    EXPECT_EQ(mt().counters.cursor_pos, (gfx::point{105, 100}));
    EXPECT_EQ(pw.window.cursor, (gfx::point{105, 100}));
    EXPECT_TRUE(track_points().empty()) << "no button held: no track";
    EXPECT_EQ(pw.dlg.reports.count_recent(1000), 1);
    // The numbers are padded to four places: "X:105 " and three spaces, then "Y:100 ", fifteen
    // characters in all. The rest of the label holds the totals.
    EXPECT_EQ(pw.ui.widget_text("xy").substr(0, 15), "X:105    Y:100 ");

    // The position is held to the 1024 by 768 window: x would be 105 - 5000 and stops at 0, y
    // would be 9100 and stops at 767. The total is not held back and goes from 5 to -4995.
    mouse(0, -5000, 9000);
    EXPECT_EQ(mt().counters.cursor_pos, (gfx::point{0, 767})) << "X and Y stop at the edges";
    EXPECT_EQ(mt().counters.move_total_x, -4995) << "x keeps counting";
    // A press and a movement in the same report: the press is recorded where the cursor stood, (0,
    // 767), and the movement after it.
    mouse(mouse_flag::left_down, 10, 0);
    EXPECT_EQ(track_points().back(), (gfx::point{10, 767}));
    EXPECT_EQ(track_points().size(), 2u) << "the press point, then the moved point";

    // The totals hold what no 32-bit count could: two of the largest reports each way.
    for (int i = 0; i < 2; ++i)
        mouse(mouse_flag::left_up, INT32_MAX, INT32_MIN);
    // The 2LL makes the expected sum 64 bits wide as well. For x that is -4985 + 4,294,967,294 =
    // 4,294,962,309, the figure looked for in the label below.
    EXPECT_EQ(mt().counters.move_total_x, -4995 + 10 + 2LL * INT32_MAX);
    EXPECT_EQ(mt().counters.move_total_y, 9000 + 2LL * INT32_MIN);
    // The label is paced, so it may still show older totals until this many ticks have gone by.
    ticks(readout_ticks);
    EXPECT_NE(pw.ui.widget_text("xy").find("x:4294962309  y:-4294958296"), std::string::npos)
        << pw.ui.widget_text("xy");
}

TEST(counter_text, lays_out_as_the_label_always_did) {
    // The three cases are zeros, ordinary values, and totals at the ends of the 64-bit range. The
    // widths in the format are minimums: 42 is padded to four places, while -1234567 is printed
    // whole and pushes the rest along.
    for (const auto& c :
         {mouse_counters{{0, 0}, 0, 0, 0, 0}, mouse_counters{{1919, 1079}, -7, 12345, 3, -2},
          mouse_counters{{5, 42}, INT64_MIN, INT64_MAX, -1234567, 99999}}) {
        char expected[200];
        std::snprintf(expected, sizeof expected,
                      "X:%-4d   Y:%-4d\r\nx:%-5lld  y:%-5lld\r\nW:%-4lld   T:%-4lld",
                      c.cursor_pos.x, c.cursor_pos.y, c.move_total_x, c.move_total_y,
                      c.wheel_count_w, c.wheel_count_t);
        EXPECT_EQ(counter_text(c), expected);
    }
}

// A moving mouse changes the totals with every report; painting them at every frame cost more
// than the reports themselves. The first movement after a rest shows at once, the label then
// follows at most once every few ticks, and the last totals show once the mouse stops.
TEST_F(input, moving_totals_are_shown_paced_and_the_last_ones_once_the_mouse_stops) {
    // One is the text the label holds, the other the text the live counters would give. They
    // differ exactly while an update is being held back.
    const auto shown = [&] { return pw.ui.widget_text("xy"); };
    const auto totals = [&] { return counter_text(mt().counters); };
    // The second round shows that a rest really brings back the immediate update, and that it was
    // not a matter of the very first movement.
    for (int rest = 0; rest < 2; ++rest) {
        mouse(0, 1, 2);
        EXPECT_EQ(shown(), totals()) << "rest " << rest << ": the first movement shows at once";
        const std::string first = shown();
        // The mouse moves before each of these ticks, one fewer than the pace needs, and the label
        // has to stay as it was.
        for (int tick = 1; tick < readout_ticks; ++tick) {
            mouse(0, 1, 2);
            ticks(1);
            EXPECT_EQ(shown(), first) << "rest " << rest << ", tick " << tick;
        }
        EXPECT_TRUE(mt().readout_pending());
        ticks(1);
        EXPECT_EQ(shown(), totals()) << "rest " << rest << ": the mouse stopped, the last totals";
        // Shows that the totals did change while the label stood still; otherwise the comparison
        // above would prove nothing.
        EXPECT_NE(shown(), first);
        EXPECT_FALSE(mt().readout_pending());
        // A full interval without movement is the rest that the next round, and the movement after
        // the loop, begin from.
        ticks(readout_ticks);
    }

    // A frame that stays up while the loop works (a scan) shows everything, paced or not.
    mouse(0, 1, 2);
    // The first movement after the rest shows at once and the second is held back, which leaves a
    // difference for show_everything_now to clear.
    mouse(0, 1, 2);
    EXPECT_NE(shown(), totals());
    t().show_everything_now();
    EXPECT_EQ(shown(), totals());
}

TEST_F(input, wheels_move_the_ball_count_notches_and_wrap) {
    const int x0 = mt().ball_x, y0 = mt().ball_y;
    // A notch is 120, so 240 is two. The vertical wheel counts with the opposite sign, -2, and the
    // ball moves 8 px a notch, 16 in all.
    mouse(mouse_flag::wheel, 0, 0, 240);
    EXPECT_EQ(mt().counters.wheel_count_w, -2);
    EXPECT_EQ(mt().ball_y, y0 - 16);
    EXPECT_EQ(mt().wheel_idle_countdown, 150);
    // Lowered by hand, so that the 150 below can only come from the next report setting it again.
    mt().wheel_idle_countdown = 3;
    mouse(mouse_flag::wheel, 0, 0, 60);
    EXPECT_EQ(mt().counters.wheel_count_w, -2) << "less than a notch counts nothing";
    EXPECT_EQ(mt().wheel_idle_countdown, 150) << "but keeps the ball up";
    // The horizontal wheel keeps its sign: -360 is three notches, -3 in the count and 24 px to the
    // left.
    mouse(mouse_flag::hwheel, 0, 0, 0, -360);
    EXPECT_EQ(mt().counters.wheel_count_t, -3);
    EXPECT_EQ(mt().ball_x, x0 - 24);

    // From 3 a notch up gives -5, which is off the top, so the ball goes to 719. The notch down
    // then gives 727, past that lowest place, and it goes to 0. Sideways the last place is 972.
    mt().ball_y = 3;
    mouse(mouse_flag::wheel, 0, 0, 120);
    EXPECT_EQ(mt().ball_y, 768 - 49) << "above the top, back in at the bottom";
    mouse(mouse_flag::wheel, 0, 0, -120);
    EXPECT_EQ(mt().ball_y, 0) << "below the bottom, back in at the top";
    mt().ball_x = 1024 - 52;
    mouse(mouse_flag::hwheel, 0, 0, 0, 120);
    EXPECT_EQ(mt().ball_x, 0);
}

TEST_F(input, the_chord_resets_at_the_last_release_in_either_order) {
    for (bool left_first : {true, false}) {
        mouse(0, 7, 0);
        // Both buttons are down before either is let go. The first release only leaves the chord
        // noted, with the counts still standing; the second one resets.
        mouse(mouse_flag::left_down);
        mouse(mouse_flag::right_down);
        mouse(left_first ? mouse_flag::left_up : mouse_flag::right_up);
        EXPECT_EQ(t().chord_seen, 1);
        EXPECT_EQ(w("bt l")->counter_a, 1);
        mouse(left_first ? mouse_flag::right_up : mouse_flag::left_up);
        EXPECT_EQ(t().chord_seen, 0);
        EXPECT_EQ(mt().counters.move_total_x, 0);
        EXPECT_EQ(w("bt l")->counter_a, 0);
        EXPECT_EQ(w("bt r")->counter_b, 0) << "incremented, then cleared by the reset";
        EXPECT_TRUE(track_points().empty());
        EXPECT_EQ(mt().track.reset, 1);
        // The reset clears the totals but leaves the cursor where it is, so the second round
        // starts at 107 and ends at 114.
        EXPECT_EQ(mt().counters.cursor_pos, (gfx::point{107 + (left_first ? 0 : 7), 100}));
    }
}

TEST_F(input, vendor_reports_tilt_the_ball_or_show_a_notice) {
    const int x0 = mt().ball_x;
    // The last byte is read as signed: 0xFE is -2, so the ball moves two steps of 8 px to the
    // left, as with the tilt wheel, and no notice appears.
    hid({0x01, 0x12, 0x00, 0x03, 0xFE});
    EXPECT_EQ(mt().counters.wheel_count_t, -2);
    EXPECT_EQ(mt().ball_x, x0 - 16);
    EXPECT_EQ(notice().countdown, 0);

    const std::pair<std::vector<std::uint8_t>, const char*> notices[] = {
        {{0x01, 0xCE, 0x50, 0x01, 0x02}, "DPI level: 2  ,  Mode 3\r\nBattery: 80"},
        {{0x07, 0x00, 0x00, 0x6F, 0x21, 0x22, 0x23, 0x24}, "Addr:21-24: 21 22 23 24"},
        {{0x01, 0x12, 0x00, 0x05, 0x00, 0x10, 0x00, 0x3C}, "DPI: 1600 , Image Quality: 0x3C"},
        {{0x01, 0x12, 0x07, 0x01, 0x02}, "Mode: 3"},
        {{0x01, 0x12, 0x07, 0x02, 0x00}, "DPI level: 1"},
    };
    for (const auto& [report, text] : notices) {
        // Zeroed before each report, so that the 280 below is this report's doing and not left
        // over from the one before.
        notice().countdown = 0;
        hid(report);
        EXPECT_EQ(notice().text, text);
        EXPECT_EQ(notice().countdown, 280);
    }
    // Reports with codes that are not known, or too short to hold one, down to an empty report,
    // must be passed over without a notice.
    for (const auto& report : std::vector<std::vector<std::uint8_t>>{
             {0x02, 0xCE, 0x50}, {0x01, 0x12, 0x00, 0x09}, {0x01, 0x55}, {}, {0x01}}) {
        notice().countdown = 0;
        hid(report);
        EXPECT_EQ(notice().countdown, 0);
    }
}

TEST_F(input, lost_reports_show_beside_the_rate_until_reset) {
    EXPECT_EQ(w("lost")->visible, 0) << "nothing lost, nothing shown";
    t().on_raw_input({0, reports_lost{7, 1}});
    // The losses add up, 1 + 2, whatever device they are put down to. Device 0 counts here,
    // although a mouse packet from it is ignored.
    t().on_raw_input({0, reports_lost{0, 2}});
    EXPECT_EQ(w("lost")->visible, 1);
    EXPECT_EQ(pw.ui.widget_text("lost"), "lost: 3");
    key(0x39, ' ', key_message::keyup, key_flag::brk);
    EXPECT_EQ(w("lost")->visible, 0);
}

TEST_F(input, a_chattering_button_lights_its_counters_until_reset) {
    // Gives the packet its finer stamp, in microseconds, by which the gap between a release and
    // the next press can be told.
    auto button = [&](std::uint16_t flags, std::uint64_t ms) {
        mouse_packet m;
        m.device = 7;
        m.button_flags = flags;
        t().on_raw_input({0, m, ms * 1000});
    };
    button(mouse_flag::left_down, 1000);
    button(mouse_flag::left_up, 1080);
    button(mouse_flag::left_down, 1084); // 4 ms after its release
    button(mouse_flag::left_up, 1150);
    button(mouse_flag::right_down, 2000);
    button(mouse_flag::right_up, 2100);
    // This press comes 40 ms after the release, against 4 ms for the left button, and is taken for
    // a second click: the right counters keep their colour.
    button(mouse_flag::right_down, 2140);
    button(mouse_flag::right_up, 2200);
    EXPECT_EQ(w("bt l")->counter_color, 0xFFFF6000u);
    EXPECT_EQ(w("bt r")->counter_color, 0u);
    EXPECT_EQ(w("bt l")->counter_a, 2) << "the counts stay as they were";
    key(0x39, ' ', key_message::keyup, key_flag::brk);
    EXPECT_EQ(w("bt l")->counter_color, 0u);
}

TEST_F(input, alt_f4_quits_and_f4_alone_does_not) {
    // 115 is the virtual key of F4 and 0x12 that of Alt. With Alt down, Windows reports keys by
    // syskeydown instead of keydown.
    key(0x3E, 115, key_message::keydown);
    EXPECT_EQ(pw.window.ended, 0);
    key(0x38, 0x12, key_message::syskeydown);
    key(0x3E, 115, key_message::syskeydown);
    EXPECT_EQ(pw.window.ended, 1);
    EXPECT_EQ(pw.dlg.quit_requested, 1);
}

TEST_F(input, space_release_resets_and_keeps_the_scan_code) {
    mouse(0, 12, 0);
    key(0x1E, 'A', key_message::keydown);
    key(0x39, ' ', key_message::keydown);
    // The reset comes with the release of Space. The scan code is kept, so the label still names
    // the key that caused it.
    key(0x39, ' ', key_message::keyup, key_flag::brk);
    EXPECT_EQ(mt().counters.move_total_x, 0);
    EXPECT_EQ(kb().max_chord, 0);
    EXPECT_EQ(pw.ui.widget_text("keyscan"), "Scancode: 0x39 ,  Max. multi-keys: 0");
}

TEST_F(input, key_chords_count_layout_keys_only) {
    // The test layout holds Esc (1), A (0x1E) and Space (0x39).
    key(0x01, 27, key_message::keydown);
    key(0x1E, 'A', key_message::keydown);
    key(0x1E, 'A', key_message::keydown); // auto-repeat
    // The repeated A counts as one press; it is the second key of the layout, index 1.
    EXPECT_EQ(pw.keys.keys[1].press_count, 1);
    key(0x20, 'D', key_message::keydown); // not in the layout
    EXPECT_EQ(kb().max_chord, 2);
    key(0x1E, 'A', key_message::keyup, key_flag::brk);
    EXPECT_EQ(kb().max_chord, 2) << "releases never lower it";
    EXPECT_EQ(pw.ui.widget_text("keyscan"), "Scancode: 0x1E ,  Max. multi-keys: 2");
    // The e0 flag marks an extended key and goes into the high byte: 0x38 becomes 0xE038, which
    // tells right Alt from left.
    key(0x38, 0x12, key_message::syskeydown, key_flag::e0);
    EXPECT_EQ(kb().last_scan_code, 0xE038u) << "right Alt";
    // Pause does not follow that pattern: 0x1D with the e1 flag is shown as 0xE1C5, not 0xE11D.
    key(0x1D, 0x13, key_message::keydown, key_flag::e1);
    EXPECT_EQ(kb().last_scan_code, 0xE1C5u) << "Pause";
    // Num Lock has the make code 0x45 too; the virtual key 0xFF is what marks this packet as the
    // tail of Pause.
    key(0x45, 0xFF, key_message::keydown);
    EXPECT_EQ(kb().last_scan_code, 0xE1C5u) << "the second Pause packet is not a key";
}

} // namespace
