// Framing evdev events into packets, and reading evemu recordings, made-up and real.
#include "platform/linux/evdev_read.h"
#include "platform/linux/input_caps.h"
#include "platform/recording/evdev_frame.h"
#include "platform/recording/replay_source.h"
#include "poll_until.h"
#include "test_files.h"

#include <climits>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
    // Both at() and std::get throw on a missing packet or one of another kind, so a wrong result
    // fails the test instead of reading something unrelated.
    const mouse_packet& mouse(std::size_t i = 0) const {
        return std::get<mouse_packet>(out.at(i).data);
    }
    const key_packet& key(std::size_t i) const { return std::get<key_packet>(out.at(i).data); }
};

TEST(framer, a_frame_of_motion_and_buttons_is_one_packet) {
    framed f;
    // Motion adds up within the frame, 3 + 2 = 5 on X, while the button changes below are gathered
    // as flags of the same packet. The release of BTN_EXTRA is reported although no press came
    // before it.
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

TEST(framer, wheels_count_whole_notches_and_fractions_only_without_them) {
    struct wheel_case {
        std::vector<std::pair<std::uint16_t, std::int32_t>> events;
        std::uint16_t flag;
        std::int16_t wheel, hwheel;
    };
    // A notch is worth 120, so 2 notches give 240. When both kinds of event describe the same
    // turn, only the fine one counts: -1 with -120 gives -120, not -240. The result is clamped to
    // 16 bits: 1000 notches would be 120000 and become 32767. Two INT32_MIN notches check that
    // neither the sum nor the multiplication overflows on the way to -32768.
    const wheel_case cases[] = {
        {{{REL_WHEEL, 2}}, mouse_flag::wheel, 240, 0},
        {{{REL_WHEEL, -1}, {REL_WHEEL_HI_RES, -120}}, mouse_flag::wheel, -120, 0},
        // A high-resolution wheel: the fraction that completes a notch comes with the notch,
        // which must not count it again.
        {{{REL_WHEEL_HI_RES, 30}, {REL_WHEEL, 1}}, mouse_flag::wheel, 30, 0},
        {{{REL_WHEEL_HI_RES, 30}}, mouse_flag::wheel, 30, 0},
        {{{REL_HWHEEL, 1}}, mouse_flag::hwheel, 0, 120},
        {{{REL_HWHEEL_HI_RES, -60}}, mouse_flag::hwheel, 0, -60},
        {{{REL_WHEEL, 1000}}, mouse_flag::wheel, 32767, 0},
        {{{REL_WHEEL, INT32_MIN}, {REL_WHEEL, INT32_MIN}}, mouse_flag::wheel, -32768, 0},
    };
    for (const auto& c : cases) {
        // A new framer for each case keeps wheel state from one case out of the next.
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

TEST(framer, motion_sums_saturate_at_the_limits_of_32_bits) {
    framed f;
    // Either sum would overflow a signed 32-bit integer, which is undefined behaviour in C++, so
    // the framer has to clamp while adding and not afterwards.
    f.ev(EV_REL, REL_X, INT32_MAX).ev(EV_REL, REL_X, INT32_MAX);
    f.ev(EV_REL, REL_Y, INT32_MIN).ev(EV_REL, REL_Y, -5).syn();
    EXPECT_EQ(f.mouse().dx, INT32_MAX);
    EXPECT_EQ(f.mouse().dy, INT32_MIN);
}

// In a recording, a SYN_DROPPED loses the events up to the next report; no device state can be
// asked, so the buttons stay as the recording had them.
TEST(framer, syn_dropped_in_a_recording_loses_the_rest_of_that_frame_only) {
    framed f;
    f.ev(EV_KEY, BTN_LEFT, 1).syn();
    // The loss splits this frame. The 9 already gathered goes out as its own packet, then a
    // reports_lost packet follows, and the 7 is thrown away with the SYN_REPORT that ends the
    // damaged frame. With the press before and the release after, that makes four packets.
    f.ev(EV_REL, REL_X, 9).ev(EV_SYN, SYN_DROPPED, 0).ev(EV_REL, REL_X, 7).syn();
    f.ev(EV_KEY, BTN_LEFT, 0).syn();
    ASSERT_EQ(f.out.size(), 4u);
    EXPECT_EQ(f.mouse(0).button_flags, mouse_flag::left_down);
    EXPECT_EQ(f.mouse(1).dx, 9) << "what came before the loss is real";
    EXPECT_EQ(std::get<reports_lost>(f.out[2].data).count, 1u);
    EXPECT_EQ(std::get<reports_lost>(f.out[2].data).device, 42u);
    EXPECT_EQ(f.mouse(3).button_flags, mouse_flag::left_up) << "the release, once";
    EXPECT_EQ(f.framer.dropped_count(), 1);
}

// A device behind libevdev, as far as the read loop sees it: the kernel's queue, the device's
// state, and libevdev's rule after a loss (drain the queue, then hand out the difference between
// the state and what was delivered, ending with a SYN_REPORT).
class scripted_evdev {
  public:
    // A key changes state_ as soon as it is queued, before the reader sees it. A press waiting
    // behind an overflow is therefore already part of the state that the resynchronisation
    // compares.
    void queue(std::uint16_t type, std::uint16_t code, std::int32_t value) {
        kernel_.push_back(event(type, code, value));
        if (type == EV_KEY)
            state_[code] = value != 0;
    }
    void report() { queue(EV_SYN, SYN_REPORT, 0); }
    void overflow() { kernel_.push_back(event(EV_SYN, SYN_DROPPED, 0)); }
    // Events that happened but fell out of the kernel's full buffer.
    void lost(std::uint16_t code, std::int32_t value) { state_[code] = value != 0; }
    int next_calls = 0;

    // The flag picks the queue: with LIBEVDEV_READ_FLAG_SYNC the caller gets the prepared
    // differences, without it the kernel's events. In both modes -EAGAIN means that queue is
    // empty; in sync mode it tells the caller to go back to normal reading.
    int next(unsigned flags, input_event& ev) {
        ++next_calls;
        if (flags & LIBEVDEV_READ_FLAG_SYNC) {
            if (sync_.empty())
                return -EAGAIN;
            ev = sync_.front();
            sync_.pop_front();
            return LIBEVDEV_READ_STATUS_SYNC;
        }
        if (kernel_.empty())
            return -EAGAIN;
        ev = kernel_.front();
        kernel_.pop_front();
        if (ev.type == EV_SYN && ev.code == SYN_DROPPED) {
            kernel_.clear(); // libevdev drains the queue before it reads the state
            // A code never delivered reads as false in delivered_, so a key that is up and was
            // never reported makes no event. If BTN_LEFT was delivered as down and its release was
            // lost, the two maps differ and exactly one release is queued.
            for (const auto& [code, down] : state_)
                if (delivered_[code] != down)
                    sync_.push_back(event(EV_KEY, code, down));
            // The closing report is queued even when no key differs, so a sync pass has at least
            // this one event.
            sync_.push_back(event(EV_SYN, SYN_REPORT, 0));
            // From here the differences count as delivered; otherwise a second loss would hand
            // them out again.
            delivered_ = state_;
            // The caller still receives the SYN_DROPPED event in ev; the status tells it to read
            // on with the sync flag.
            return LIBEVDEV_READ_STATUS_SYNC;
        }
        // Only events that leave the queue in normal order are marked here, so keys cleared by an
        // overflow stay undelivered and show up in the next comparison.
        if (ev.type == EV_KEY)
            delivered_[ev.code] = ev.value != 0;
        return LIBEVDEV_READ_STATUS_SUCCESS;
    }

  private:
    static input_event event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
        input_event e{};
        e.type = type;
        e.code = code;
        e.value = value;
        return e;
    }
    // state_ holds what the keys are now and delivered_ what the reader has been told; what a
    // resynchronisation hands out is the difference between them.
    std::deque<input_event> kernel_, sync_;
    std::map<std::uint16_t, bool> state_, delivered_;
};

TEST(evdev_read, a_loss_resynchronises_each_button_once) {
    struct loss_case {
        const char* name;
        std::function<void(scripted_evdev&)> script;
        int presses, releases, losses;
    };
    const loss_case cases[] = {
        {"a press still queued behind the loss is counted once",
         [](scripted_evdev& d) {
             // The press is both in the queue and in the state. Draining removes the queued copy
             // and the sync supplies one from the state, so the count is 1; a reader that used
             // both would see 2.
             d.overflow();
             d.queue(EV_KEY, BTN_LEFT, 1);
             d.report();
         },
         1, 0, 1},
        {"a release lost in the drop is delivered once",
         [](scripted_evdev& d) {
             d.queue(EV_KEY, BTN_LEFT, 1);
             d.report();
             // The press ahead of the overflow is read normally, so at the drop delivered_ says
             // down and state_ says up, which gives the one release. The motion queued afterwards
             // is cleared with the queue.
             d.lost(BTN_LEFT, 0);
             d.overflow();
             d.queue(EV_REL, REL_X, 3);
             d.report();
         },
         1, 1, 1},
        {"a click wholly lost leaves nothing to deliver",
         [](scripted_evdev& d) {
             // Down and up again leaves state_ at false, the same as what was delivered, so the
             // sync holds nothing but its report. The loss itself must still be counted.
             d.lost(BTN_RIGHT, 1);
             d.lost(BTN_RIGHT, 0);
             d.overflow();
         },
         0, 0, 1},
        {"no loss, no resynchronisation",
         [](scripted_evdev& d) {
             d.queue(EV_KEY, BTN_LEFT, 1);
             d.report();
             d.queue(EV_KEY, BTN_LEFT, 0);
             d.report();
         },
         1, 1, 0},
    };
    for (const auto& c : cases) {
        scripted_evdev dev;
        c.script(dev);
        evdev_framer framer(7);
        std::vector<raw_packet> out;
        // The whole script has run before the first read, so one call has to get through the
        // normal events, the sync pass and the return to an empty queue.
        const auto result = platform::drain_events(
            [&](unsigned flags, input_event& ev) { return dev.next(flags, ev); }, framer, out);
        EXPECT_EQ(result, platform::drain_result::drained) << c.name;
        int presses = 0, releases = 0, losses = 0;
        for (const raw_packet& p : out) {
            if (const auto* m = std::get_if<mouse_packet>(&p.data)) {
                presses +=
                    (m->button_flags & (mouse_flag::left_down | mouse_flag::right_down)) != 0;
                releases += (m->button_flags & (mouse_flag::left_up | mouse_flag::right_up)) != 0;
            }
            losses += std::holds_alternative<reports_lost>(p.data);
        }
        EXPECT_EQ(presses, c.presses) << c.name;
        EXPECT_EQ(releases, c.releases) << c.name;
        EXPECT_EQ(losses, c.losses) << c.name;
    }
}

TEST(evdev_read, a_gone_device_and_a_flood_end_the_drain) {
    evdev_framer framer(7);
    std::vector<raw_packet> out;
    int calls = 0;
    auto gone_after_one = [&](unsigned, input_event& ev) {
        ev = {};
        ev.type = EV_REL;
        // The first call returns 0, which is LIBEVDEV_READ_STATUS_SUCCESS, and the next one
        // -ENODEV, so the device disappears after an event has already been read.
        return calls++ == 0 ? 0 : -ENODEV;
    };
    EXPECT_EQ(platform::drain_events(gone_after_one, framer, out), platform::drain_result::gone);
    calls = 0;
    // An interrupted read is not the end: -EINTR must lead to another call, and the -EAGAIN from
    // that one ends the drain normally.
    auto interrupted_once = [&](unsigned, input_event&) { return calls++ == 0 ? -EINTR : -EAGAIN; };
    EXPECT_EQ(platform::drain_events(interrupted_once, framer, out),
              platform::drain_result::drained);
    // This source never runs dry, so only the limit of 100 passed below can end the call. The
    // result `more` tells the caller that events may remain, unlike `drained`.
    auto endless = [](unsigned, input_event& ev) {
        ev = {};
        ev.type = EV_REL;
        ev.code = REL_X;
        ev.value = 1;
        return 0;
    };
    EXPECT_EQ(platform::drain_events(endless, framer, out, 100), platform::drain_result::more);
}

TEST(framer, keys_carry_make_code_prefix_virtual_key_and_message) {
    framed f;
    // Value 1 is a press, 2 an auto-repeat and 0 a release. Unlike motion, keys are not merged:
    // three changes in one frame give three packets, in order.
    f.ev(EV_KEY, KEY_A, 1).ev(EV_KEY, KEY_A, 2).ev(EV_KEY, KEY_A, 0).syn();
    ASSERT_EQ(f.out.size(), 3u);
    EXPECT_EQ(f.key(0).make_code, 0x1E);
    EXPECT_EQ(f.key(0).vkey, 'A');
    EXPECT_EQ(f.key(0).message, key_message::keydown);
    EXPECT_EQ(f.key(1).message, key_message::keydown) << "auto-repeat";
    EXPECT_EQ(f.key(2).message, key_message::keyup);
    EXPECT_EQ(f.key(2).flags, key_flag::brk);

    f.out.clear();
    // Right Alt shares make code 0x38 with left Alt and is told apart by the e0 prefix. The framer
    // has to keep Alt as held between events, since that is what turns F4 into a system key.
    // Virtual key 115 is F4, counted from F1 at 112.
    f.ev(EV_KEY, KEY_RIGHTALT, 1).ev(EV_KEY, KEY_F4, 1).ev(EV_KEY, KEY_RIGHTALT, 0).syn();
    EXPECT_EQ(f.key(0).make_code, 0x38);
    EXPECT_EQ(f.key(0).flags, key_flag::e0);
    EXPECT_EQ(f.key(0).message, key_message::syskeydown);
    EXPECT_EQ(f.key(1).vkey, 115);
    EXPECT_EQ(f.key(1).message, key_message::syskeydown) << "F4 with Alt held";
    EXPECT_EQ(f.key(2).message, key_message::syskeyup);

    f.out.clear();
    // Two presses give three packets, because Pause takes two: 0x1D with the e1 prefix carries the
    // real virtual key, and 0x45 follows with 0xFF as a filler. SysRq is the single packet at
    // index 2.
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
    // Of the five E: lines four are events and one is counted as skipped; the comment and the N:
    // line are neither. The last line must be read although no newline ends it.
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
    // Times are microseconds since the first event: 100.500100 - 100.500000 gives 100.
    EXPECT_EQ(rec.events[1].time_us, 100);
    EXPECT_EQ(rec.events[2].type, EV_KEY);
    // Type and code are hexadecimal in the file, so 0110 is 0x110, which is BTN_LEFT.
    EXPECT_EQ(rec.events[2].code, BTN_LEFT);
    // The time 99.0 lies before the first event. Instead of going negative it takes the time of
    // the event before it, 100.502 - 100.5 = 2000 microseconds, so times never decrease.
    EXPECT_EQ(rec.events[3].time_us, 2000) << "a step back in time plays at once";
}

std::string device_file(const std::string& name) {
    return read_test_file(std::string(TESTAP_DEVICE_DATA) + "/evemu/" + name);
}

std::vector<raw_packet> frame_all(const platform::recording& rec) {
    // One framer takes the whole recording, because held buttons and modifiers carry over from
    // frame to frame.
    evdev_framer framer(1);
    std::vector<raw_packet> out;
    // Recordings keep microseconds while the framer is given milliseconds, so 2000 becomes 2 and
    // any remainder is cut off.
    for (const auto& e : rec.events)
        framer.feed({static_cast<std::uint32_t>(e.time_us / 1000), e.type, e.code, e.value}, out);
    return out;
}

TEST(evemu, the_real_gaming_mouse_recording_frames_into_its_clicks_and_motion) {
    const auto rec = platform::parse_evemu(device_file("Saitek_Cyborg_R.A.T.5_Mouse.events"));
    EXPECT_EQ(rec.skipped_lines, 0);
    ASSERT_GT(rec.events.size(), 1000u);
    int left_down = 0, right_down = 0, moves = 0;
    for (const raw_packet& p : frame_all(rec)) {
        // std::get throws on any other kind, so this also requires that the recording yields mouse
        // packets only.
        const auto& m = std::get<mouse_packet>(p.data);
        left_down += (m.button_flags & mouse_flag::left_down) != 0;
        right_down += (m.button_flags & mouse_flag::right_down) != 0;
        // Packets with only a button or wheel change have no motion and are not counted.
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
        const auto rec = platform::parse_evemu(device_file(name));
        EXPECT_EQ(rec.skipped_lines, 0) << name;
        // Both hold Ctrl and type C.
        bool ctrl = false, c = false;
        for (const raw_packet& p : frame_all(rec)) {
            // Other kinds are passed over, since a keyboard with a touchpad may also produce
            // pointer packets.
            if (const auto* k = std::get_if<key_packet>(&p.data)) {
                // A virtual key of 0 would mean a key of these keyboards has no translation.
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

TEST(evemu, damaged_and_extreme_lines_are_refused_and_counted) {
    struct line_case {
        const char* line;
        bool read;
        std::int64_t time_us; // after the first event at 10.000000
    };
    // Fractions are read as digits after the point: .5 is 500000 microseconds, and .0000019 is cut
    // to 1, not rounded to 2. An empty fraction or one of ten digits is refused. Tabs, a trailing
    // carriage return and a # comment are accepted, other trailing text is not. The type 10000 is
    // hexadecimal and one past 16 bits; the value 2147483648 is decimal and one past INT32_MAX.
    const line_case cases[] = {
        {"E: 10.5 0002 0000 1", true, 500000},
        {"E: 10.25 0002 0000 1", true, 250000},
        {"E: 10.000001 0002 0000 1", true, 1},
        {"E: 10.0000019 0002 0000 1", true, 1},
        {"E: 10.000002\t0002\t0000\t-3\r", true, 2},
        {"E: 10. 0002 0000 1", false, 0},
        {"E: 10.0000000001 0002 0000 1", false, 0},
        {"E: -1.000000 0002 0000 1", false, 0},
        {"E: 99999999999999999999.000000 0002 0000 1", false, 0},
        {"E: 100000000001.000000 0002 0000 1", false, 0},
        {"E: 10.000003 0001 001c 0000\t# EV_KEY / KEY_ENTER   0", true, 3},
        {"E: 10.000000 10000 0000 1", false, 0},
        {"E: 10.000000 0002 0000 2147483648", false, 0},
        {"E: 10.000000 0002 0000 1 junk", false, 0},
    };
    for (const auto& c : cases) {
        // The line put in front sets time zero at 10 seconds and is itself one event, so a refused
        // case leaves 1 event and an accepted one 2.
        const auto rec =
            platform::parse_evemu(std::string("E: 10.000000 0000 0000 0\n") + c.line + "\n");
        EXPECT_EQ(rec.events.size(), c.read ? 2u : 1u) << c.line;
        EXPECT_EQ(rec.skipped_lines, c.read ? 0 : 1) << c.line;
        // EXPECT_EQ lets the test go on after a failure, so the size is checked again before
        // events[1] is touched.
        if (c.read && rec.events.size() == 2) {
            EXPECT_EQ(rec.events[1].time_us, c.time_us) << c.line;
        }
    }
    // An overlong line may cost only itself: the events on both sides of it are still read, and it
    // counts as one skipped line.
    const auto long_line =
        platform::parse_evemu("E: 1.000000 0000 0000 0\nE: " + std::string(100000, '7') + "\n" +
                              "E: 1.000001 0000 0000 0\n");
    EXPECT_EQ(long_line.events.size(), 2u);
    EXPECT_EQ(long_line.skipped_lines, 1);
}

TEST(replay, only_a_regular_file_with_events_is_a_recording) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir_template[] = "/tmp/testap-replay-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string fifo = dir + "/fifo", empty = dir + "/empty", good = dir + "/good";
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends,
    // so a source that did not check the file type could hang on either.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the file is opened below. This file is well formed but has no events, which is reason enough
    // to refuse it.
    std::ofstream(empty) << "# EVEMU 1.3\nN: nothing\n";
    std::ofstream(good) << "N: test mouse\nI: 0003 046d c077 0111\n"
                           "E: 1.000000 0002 0000 1\nE: 1.000000 0000 0000 0\n";
    for (const std::string& path :
         {std::string(), std::string("/dev/zero"), fifo, dir, empty, dir + "/missing"}) {
        std::string error;
        EXPECT_EQ(platform::replay_source::open(path, 1, error), nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    std::string error;
    auto source = platform::replay_source::open(good, 0, error);
    ASSERT_NE(source, nullptr) << error;
    std::vector<raw_packet> got;
    std::mutex m;
    // The callback can run on another thread while the test waits, hence the lock around got.
    source->start([&](std::vector<raw_packet>& packets) {
        std::lock_guard lk(m);
        got.insert(got.end(), packets.begin(), packets.end());
        packets.clear();
    });
    // The wait comes before stop() so that the replay can reach its end by itself. The checks
    // after stop() read got without the lock and so rely on no callback running any more.
    poll_until([&] { return source->finished(); });
    source->stop();
    EXPECT_TRUE(source->finished());
    // The recording's description names the device first, as a live source names its nodes.
    ASSERT_EQ(got.size(), 2u);
    // Name and identity come from the N: and I: lines, whose numbers are hexadecimal. The motion
    // and its SYN_REPORT form the second packet.
    const auto& about = std::get<input_device>(got[0].data);
    EXPECT_EQ(about.name, "test mouse");
    EXPECT_EQ(about.bus, 3);
    EXPECT_EQ(about.vendor, 0x046d);
    EXPECT_EQ(about.product, 0xc077);
    EXPECT_EQ(std::get<mouse_packet>(got[1].data).dx, 1);
    // rmdir removes only an empty directory, so the files have to go first.
    for (const std::string& f : {fifo, empty, good})
        unlink(f.c_str());
    rmdir(dir.c_str());
}

// Which nodes the bench opens, over the capabilities of real recordings and a few written by
// hand for the kinds it leaves alone.
TEST(input_caps, the_bench_opens_mice_and_keyboards_and_nothing_else) {
    // The list mixes .desc files with full recordings, so caps_of_evemu has to find the
    // description in both.
    for (const char* name :
         {"Saitek_Cyborg_R.A.T.5_Mouse.desc", "Logitech_K400_Plus.events",
          "Lenovo_ThinkPad_Compact_USB_Keyboard_with_TrackPoint.keyboard.events"})
        EXPECT_TRUE(platform::is_tested_device(platform::caps_of_evemu(device_file(name)))) << name;

    // What each is to a unit: the mouse a pointer, the keyboard with a touchpad both.
    const struct {
        const char* name;
        bool pointer, keys;
    } kinds[] = {
        {"Saitek_Cyborg_R.A.T.5_Mouse.desc", true, false},
        {"Logitech_K400_Plus.events", true, true},
        {"Lenovo_ThinkPad_Compact_USB_Keyboard_with_TrackPoint.keyboard.events", false, true}};
    for (const auto& k : kinds) {
        // The two kinds are independent answers, not a choice of one: the K400 must come out as
        // both.
        const platform::device_kinds found =
            platform::kinds_of(platform::caps_of_evemu(device_file(k.name)));
        EXPECT_EQ(found.pointer, k.pointer) << k.name;
        EXPECT_EQ(found.keys, k.keys) << k.name;
    }

    struct caps_case {
        const char* name;
        const char* bits; // evemu B:/P: lines
        bool tested;
    };
    // A device need not be a whole mouse or keyboard to be opened: a keypad, volume keys or a lone
    // wheel are enough. Having keys or axes is not enough either, as the power button, joystick,
    // touchscreen and pen show.
    const caps_case cases[] = {
        {"numeric keypad",
         "B: 00 03 00 00 00\nB: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 e0 ff 03\n", true},
        {"consumer control (volume)",
         "B: 00 03 00 00 00\nB: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 70 00\n",
         true},
        {"wheel on a second node", "B: 00 05 00 00 00\nB: 02 00 01\n", true},
        {"power button", "B: 00 03 00 00 00\nB: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10\n",
         false},
        {"lid switch", "B: 00 21 00 00 00\nB: 05 01\n", false},
        {"joystick",
         "B: 00 0b 00 00 00\nB: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ff\nB: 03 03\n",
         false},
        {"touchscreen",
         "P: 02\nB: 00 0b 00 00 00\nB: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04\nB: 03 03\n",
         false},
        {"tablet pen",
         "B: 00 0b 00 00 00\nB: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01\nB: 03 03\n",
         false},
        {"nothing but sound", "B: 00 00 00 04\n", false},
    };
    // The capabilities are parsed from text alone, so another kind of device can be covered by
    // adding a case, without hardware.
    for (const auto& c : cases)
        EXPECT_EQ(platform::is_tested_device(platform::caps_of_evemu(c.bits)), c.tested) << c.name;
}

} // namespace
