// Framing evdev events into packets, and reading evemu recordings, made-up and real.
#include "platform/linux/evdev_frame.h"
#include "platform/linux/replay_source.h"

#include <fstream>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sstream>

namespace {

using platform::evdev_framer;

struct framed {
    evdev_framer framer{42};
    std::vector<raw_packet> out;

    framed& ev(std::uint16_t type, std::uint16_t code, std::int32_t value) {
        framer.feed({1000, type, code, value}, out);
        return *this;
    }
    framed& syn() { return ev(EV_SYN, SYN_REPORT, 0); }
    const mouse_packet& mouse(std::size_t i = 0) const {
        return std::get<mouse_packet>(out.at(i).data);
    }
    const key_packet& key(std::size_t i) const { return std::get<key_packet>(out.at(i).data); }
};

TEST(framer, a_frame_of_motion_and_buttons_is_one_packet) {
    framed f;
    f.ev(EV_REL, REL_X, 3).ev(EV_REL, REL_X, 2).ev(EV_REL, REL_Y, -4);
    f.ev(EV_KEY, BTN_LEFT, 1).ev(EV_KEY, BTN_SIDE, 1).ev(EV_KEY, BTN_EXTRA, 0);
    EXPECT_TRUE(f.out.empty()) << "nothing before SYN_REPORT";
    f.syn();
    ASSERT_EQ(f.out.size(), 1u);
    EXPECT_EQ(f.mouse().dx, 5);
    EXPECT_EQ(f.mouse().dy, -4);
    EXPECT_EQ(f.mouse().device, 42u);
    EXPECT_EQ(f.mouse().button_flags,
              mouse_flag::left_down | mouse_flag::button4_down | mouse_flag::button5_up);
    f.syn();
    EXPECT_EQ(f.out.size(), 1u) << "an empty frame makes no packet";
}

TEST(framer, wheels_come_in_units_of_120_preferring_high_resolution) {
    struct wheel_case {
        std::vector<std::pair<std::uint16_t, std::int32_t>> events;
        std::uint16_t flag;
        std::int16_t wheel, hwheel;
    };
    const wheel_case cases[] = {
        {{{REL_WHEEL, 2}}, mouse_flag::wheel, 240, 0},
        {{{REL_WHEEL, -1}, {REL_WHEEL_HI_RES, -120}}, mouse_flag::wheel, -120, 0},
        {{{REL_WHEEL_HI_RES, 30}}, mouse_flag::wheel, 30, 0},
        {{{REL_HWHEEL, 1}}, mouse_flag::hwheel, 0, 120},
        {{{REL_HWHEEL_HI_RES, -60}}, mouse_flag::hwheel, 0, -60},
    };
    for (const auto& c : cases) {
        framed f;
        for (const auto& [code, value] : c.events)
            f.ev(EV_REL, code, value);
        f.syn();
        ASSERT_EQ(f.out.size(), 1u);
        EXPECT_EQ(f.mouse().button_flags, c.flag);
        EXPECT_EQ(f.mouse().wheel_data, c.wheel);
        EXPECT_EQ(f.mouse().hwheel_data, c.hwheel);
    }
}

TEST(framer, syn_dropped_discards_to_the_next_report_and_resynchronises) {
    framed f;
    f.ev(EV_KEY, BTN_LEFT, 1).syn();
    f.ev(EV_REL, REL_X, 9).ev(EV_SYN, SYN_DROPPED, 0).ev(EV_REL, REL_X, 7);
    f.ev(EV_KEY, BTN_LEFT, 0).syn();
    EXPECT_EQ(f.out.size(), 1u) << "the broken frame is dropped";
    EXPECT_EQ(f.framer.dropped_count(), 1);
    ASSERT_TRUE(f.framer.awaiting_resync());
    // The device says the button is up now: the release is reported.
    f.framer.resync({}, f.out, 1000);
    ASSERT_EQ(f.out.size(), 2u);
    EXPECT_EQ(f.mouse(1).button_flags, mouse_flag::left_up);
    EXPECT_FALSE(f.framer.awaiting_resync());
}

TEST(framer, keys_carry_make_code_prefix_virtual_key_and_message) {
    framed f;
    f.ev(EV_KEY, KEY_A, 1).ev(EV_KEY, KEY_A, 2).ev(EV_KEY, KEY_A, 0).syn();
    ASSERT_EQ(f.out.size(), 3u);
    EXPECT_EQ(f.key(0).make_code, 0x1E);
    EXPECT_EQ(f.key(0).vkey, 'A');
    EXPECT_EQ(f.key(0).message, key_message::keydown);
    EXPECT_EQ(f.key(1).message, key_message::keydown) << "auto-repeat";
    EXPECT_EQ(f.key(2).message, key_message::keyup);
    EXPECT_EQ(f.key(2).flags, key_flag::brk);

    f.out.clear();
    f.ev(EV_KEY, KEY_RIGHTALT, 1).ev(EV_KEY, KEY_F4, 1).ev(EV_KEY, KEY_RIGHTALT, 0).syn();
    EXPECT_EQ(f.key(0).make_code, 0x38);
    EXPECT_EQ(f.key(0).flags, key_flag::e0);
    EXPECT_EQ(f.key(0).message, key_message::syskeydown);
    EXPECT_EQ(f.key(1).vkey, 115);
    EXPECT_EQ(f.key(1).message, key_message::syskeydown) << "F4 with Alt held";
    EXPECT_EQ(f.key(2).message, key_message::syskeyup);

    f.out.clear();
    f.ev(EV_KEY, KEY_PAUSE, 1).ev(EV_KEY, KEY_SYSRQ, 1).syn();
    ASSERT_EQ(f.out.size(), 3u);
    EXPECT_EQ(f.key(0).make_code, 0x1D);
    EXPECT_EQ(f.key(0).flags, key_flag::e1);
    EXPECT_EQ(f.key(0).vkey, 0x13);
    EXPECT_EQ(f.key(1).make_code, 0x45);
    EXPECT_EQ(f.key(1).vkey, 0xFF);
    EXPECT_EQ(f.key(2).make_code, 0x37);
    EXPECT_EQ(f.key(2).flags, key_flag::e0);
}

TEST(evemu, events_are_read_relative_to_the_first_and_bad_lines_are_counted) {
    const auto rec = platform::parse_evemu("# EVEMU 1.3\n"
                                           "N: mouse\n"
                                           "E: 100.500000 0002 0000 5\n"
                                           "E: 100.500100 0000 0000 0\n"
                                           "E: garbage\n"
                                           "E: 100.502000 0001 0110 1\n"
                                           "E: 99.000000 0000 0000 0"); // no newline, time back
    ASSERT_EQ(rec.events.size(), 4u);
    EXPECT_EQ(rec.skipped_lines, 1);
    EXPECT_EQ(rec.events[0].time_us, 0);
    EXPECT_EQ(rec.events[1].time_us, 100);
    EXPECT_EQ(rec.events[2].type, EV_KEY);
    EXPECT_EQ(rec.events[2].code, BTN_LEFT);
    EXPECT_EQ(rec.events[3].time_us, 2000) << "a step back in time plays at once";
}

std::string shared_file(const std::string& name) {
    const std::string path = std::string(TESTAP_SHARED_DATA) + "/evemu/" + name;
    std::ifstream f(path);
    if (!f)
        ADD_FAILURE() << "missing shared data file " << path;
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<raw_packet> frame_all(const platform::recording& rec) {
    evdev_framer framer(1);
    std::vector<raw_packet> out;
    for (const auto& e : rec.events)
        framer.feed({static_cast<std::uint32_t>(e.time_us / 1000), e.type, e.code, e.value}, out);
    return out;
}

TEST(evemu, the_real_gaming_mouse_recording_frames_into_its_clicks_and_motion) {
    const auto rec = platform::parse_evemu(shared_file("Saitek_Cyborg_R.A.T.5_Mouse.events"));
    EXPECT_EQ(rec.skipped_lines, 0);
    ASSERT_GT(rec.events.size(), 1000u);
    int left_down = 0, right_down = 0, moves = 0;
    for (const raw_packet& p : frame_all(rec)) {
        const auto& m = std::get<mouse_packet>(p.data);
        left_down += (m.button_flags & mouse_flag::left_down) != 0;
        right_down += (m.button_flags & mouse_flag::right_down) != 0;
        moves += m.dx != 0 || m.dy != 0;
    }
    EXPECT_EQ(left_down, 2);
    EXPECT_EQ(right_down, 1);
    EXPECT_GT(moves, 500);
    // About 500 reports per second while it moves.
    EXPECT_NEAR(rec.events.back().time_us / 1e6, 14.7, 0.1);
}

TEST(evemu, the_real_keyboard_recordings_give_translated_keys) {
    for (const char* name :
         {"Logitech_K400_Plus.events",
          "Lenovo_ThinkPad_Compact_USB_Keyboard_with_TrackPoint.keyboard.events"}) {
        const auto rec = platform::parse_evemu(shared_file(name));
        EXPECT_EQ(rec.skipped_lines, 0) << name;
        // Both hold Ctrl and type C.
        bool ctrl = false, c = false;
        for (const raw_packet& p : frame_all(rec)) {
            if (const auto* k = std::get_if<key_packet>(&p.data)) {
                EXPECT_NE(k->vkey, 0) << name << " make " << k->make_code;
                ctrl = ctrl || (k->make_code == 0x1D && k->vkey == 0x11 &&
                                k->message == key_message::keydown);
                c = c || (k->make_code == 0x2E && k->vkey == 'C');
            }
        }
        EXPECT_TRUE(ctrl) << name;
        EXPECT_TRUE(c) << name;
    }
}

} // namespace
