// Operator sessions at the level of the unit tracker: the plan file, the key table, the switch
// analysis and the tracker, fed as the window feeds them. A table of sessions compares
// findings; generated sessions check what must hold on every one.
#include "features/keyboard/keyboard_layout.h"
#include "features/line/plan_file.h"
#include "features/line/unit_tracker.h"
#include "results/finding_text.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

// A finding as a failed comparison shows it.
void PrintTo(const finding& f, std::ostream* os) {
    *os << finding_kind_name(f.kind) << "(" << f.subject << " " << f.measured << "/" << f.limit
        << (f.detail.empty() ? "" : " " + f.detail) << ")";
}

namespace {

// The ids stand in for device handles: 7 and 9 are the unit's own mouse and keyboard, while 11
// plays a second mouse or a second keyboard, depending on which call is given it.
constexpr std::uint64_t mouse_id = 7, keyboard_id = 9, other_id = 11;
constexpr int left = 0, right = 1, middle = 2;
constexpr std::uint16_t key_esc = 1, key_a = 30, key_f12 = 88, key_space = 0x39;

// The codes 1, 30 and 88 must stay equal to key_esc, key_a and key_f12, and the names show up in
// findings such as "key A". The space bar is not in the layout, so a plan of all keys can be met
// without it.
const char* const small_keyboard = "[SET]\nx=100\ny=500\n"
                                   "[KEY 1]\nname=Esc\ncode=1\nx=0\ny=0\nwidth=40\nheight=40\n"
                                   "[KEY 2]\nname=A\ncode=30\nx=50\ny=0\nwidth=40\nheight=40\n"
                                   "[KEY 3]\nname=F12\ncode=88\nx=100\ny=0\nwidth=40\nheight=40\n";

// The bench: what the window does with each packet, down to the tracker and the analysis.
class bench {
  public:
    // The layout is loaded into keys_ before the plan file and the tracker are given that table.
    // With an empty plan_text nothing is written, and the plan file is opened on a path where no
    // file exists.
    explicit bench(const std::string& plan_text, const std::string& keyboard = small_keyboard) {
        if (!plan_text.empty())
            folder_.write("testplan.ini", plan_text);
        load_keyboard_layout(folder_.write("keyboard.ini", keyboard), keys_);
        plan_ = std::make_unique<plan_file>(folder_.file("testplan.ini"), keys_);
        make_tracker();
    }
    // Takes a plan the caller has already read, from a folder of the caller's own. keys_ stays
    // empty here, so this form suits mouse sessions.
    explicit bench(std::unique_ptr<plan_file> plan) : plan_(std::move(plan)) { make_tracker(); }

    void plug(std::uint64_t device, bool pointer, bool keys) {
        input_device d;
        d.device = device;
        d.bus = 3;
        d.vendor = 0x1d57;
        d.product = static_cast<std::uint16_t>(0xfa00 + device);
        d.pointer = pointer;
        d.keys = keys;
        d.plugged_in = true;
        send(d);
    }
    void unplug(std::uint64_t device) {
        input_device d;
        d.device = device;
        d.gone = true;
        send(d);
    }

    void press(int b, std::uint64_t device = mouse_id) { buttons(button_at(b).down, device); }
    void release(int b, std::uint64_t device = mouse_id) { buttons(button_at(b).up, device); }
    // Holds for 80 ms and then waits 200 ms, far from the 4 ms gap of a bounce. The button is up
    // again before the next action, so clicks in a row never form a chord.
    void click(int b, std::uint64_t device = mouse_id) {
        press(b, device);
        wait_ms(80);
        release(b, device);
        wait_ms(200);
    }
    // Notches turned, each as `reports` reports of 120 / `reports` (4: a high-resolution
    // wheel's steps of 30).
    void wheel(int notches, int reports = 1, bool horizontal = false) {
        // A notch in 4 reports is 4 steps of 30, one every 10 ms, negative when notches is.
        // `reports` must divide 120: with 7 the steps would be 17 and add up to 119, short of a
        // notch.
        for (int n = 0; n < std::abs(notches); ++n)
            for (int r = 0; r < reports; ++r) {
                mouse_packet m;
                m.device = mouse_id;
                m.button_flags = horizontal ? mouse_flag::hwheel : mouse_flag::wheel;
                const auto step = static_cast<std::int16_t>((notches > 0 ? 120 : -120) / reports);
                (horizontal ? m.hwheel_data : m.wheel_data) = step;
                send(m);
                wait_ms(10);
            }
        wait_ms(200);
    }
    // Movement at `hz` for `ms`, `dx` counts a report.
    void move(int ms, int hz = 1000, int dx = 1, int dy = 1) {
        // The clock moves on by one report interval after each packet: 200 ms at 1000 Hz is 200
        // reports, 1000 us apart. With dx and dy both 0 the reports still arrive but carry no
        // movement.
        for (int i = 0; i < ms * hz / 1000; ++i) {
            mouse_packet m;
            m.device = mouse_id;
            m.dx = dx;
            m.dy = dy;
            send(m);
            wait_us(1'000'000 / static_cast<std::uint64_t>(hz));
        }
    }
    // One stroke along the jig: `counts` along x in 100 reports at 1000 Hz.
    void stroke(int counts) {
        // The division drops a remainder, so counts should be a multiple of 100: 900 gives 9 a
        // report and 900 in all, but 950 would also give only 900.
        for (int i = 0; i < 100; ++i) {
            mouse_packet m;
            m.device = mouse_id;
            m.dx = counts / 100;
            send(m);
            wait_us(1000);
        }
    }
    // Time passes without a report, the window's tick running.
    void rest(int ms) {
        // Whole ticks of 8 ms, so the time is rounded up: rest(300) runs 38 ticks and takes 304
        // ms. This is the only place the tracker gets ticks; the other waits just move the clock.
        for (int t = 0; t < ms; t += 8) {
            wait_ms(8);
            tracker_->on_tick();
        }
    }
    // Left and right held together, then released: the unit ends.
    void chord() {
        // Nothing here ends the unit directly. The release of the right button brings the held
        // buttons to zero, and follow_chord calls end_unit from inside that send. These two
        // presses are not counted as tests of left or right.
        press(left);
        wait_ms(30);
        press(right);
        wait_ms(100);
        release(left);
        release(right);
        wait_ms(200);
    }
    void key(std::uint16_t code, std::uint64_t device = keyboard_id, int hold_ms = 60) {
        key_event(code, key_message::keydown, device);
        wait_ms(hold_ms);
        key_event(code, key_message::keyup, device);
        wait_ms(150);
    }
    // Pressed, released, and pressed again 4 ms later: the switch bounced.
    void bounce_key(std::uint16_t code) {
        // Two key-downs reach the tracker, so this counts as two presses of the key and one
        // chatter.
        key_event(code, key_message::keydown, keyboard_id);
        wait_ms(40);
        key_event(code, key_message::keyup, keyboard_id);
        wait_ms(4);
        key(code, keyboard_id, 40);
    }
    void bounce_click(int b) {
        // As with bounce_key, two presses are counted and one of them is chatter.
        press(b);
        wait_ms(40);
        release(b);
        wait_ms(4);
        click(b);
    }
    // A click on a toolbar button: the window takes it back.
    void control_click() {
        // The click goes through send like any other, and only then is it taken back; the tracker
        // has to have seen it first.
        click(left);
        tracker_->take_back_click();
    }
    // Quit clicked with the unit's mouse.
    void quit() {
        // The press and release arrive as ordinary packets before end_unit is called, so the
        // tracker has to leave this left click out of the unit's figures itself. The held buttons
        // are back at zero afterwards, and no chord is involved.
        press(left);
        wait_ms(80);
        release(left);
        tracker_->end_unit(unit_end::by_program, unit_check::ending::chord_or_click);
    }
    void scan(const std::string& serial) { tracker_->take_scan(serial); }

    unit_tracker& tracker() { return *tracker_; }
    std::vector<unit_record> records;

  private:
    static line_settings settings() {
        line_settings s;
        s.station = "bench-1";
        return s;
    }
    // The three callbacks capture this, so a bench must stay where it was built. Both clocks are
    // derived from now_us_, one in milliseconds on a fixed base and one in microseconds, so they
    // agree with the packet times and every run is repeatable.
    void make_tracker() {
        tracker_ = std::make_unique<unit_tracker>(
            plan_.get(), keys_, timing_, settings(),
            [this](unit_record r) { records.push_back(std::move(r)); },
            [this] { return static_cast<std::int64_t>(1'767'000'000'000 + now_us_ / 1000); },
            [this] { return now_us_; });
    }
    void wait_us(std::uint64_t us) { now_us_ += us; }
    void wait_ms(int ms) { wait_us(static_cast<std::uint64_t>(ms) * 1000); }
    void buttons(std::uint16_t flags, std::uint64_t device) {
        mouse_packet m;
        m.device = device;
        m.button_flags = flags;
        send(m);
    }
    // Only the space bar gets a virtual key code. Its key-up clears the timing analysis, and
    // before_reset must come first: it is the tracker's last chance to take what the analysis
    // holds, such as the name of a key that bounced earlier.
    void key_event(std::uint16_t code, std::uint32_t message, std::uint64_t device) {
        key_packet k;
        k.device = device;
        k.make_code = code;
        k.vkey = code == key_space ? 32 : 0;
        k.message = message;
        send(k);
        if (code == key_space && key_message::is_up(message)) {
            tracker_->before_reset();
            timing_.reset();
        }
    }
    // The tracker routes the packet first. If the packet opens a new unit, the analysis is cleared
    // before it is fed, so the opening packet is kept and nothing older is. Packets that are not
    // for the unit never reach the analysis or the chord, so another mouse's buttons cannot end
    // the unit. The chord comes last because it may end the unit and clear the analysis, which
    // must already hold this packet.
    template <class T> void send(const T& data) {
        raw_packet p;
        p.time_us = now_us_;
        p.time_ms = static_cast<std::uint32_t>(now_us_ / 1000);
        p.data = data;
        const unit_tracker::route route = tracker_->on_packet(p);
        if (route.new_unit)
            timing_.reset();
        if (route.for_unit)
            timing_.on_packet(p);
        if (const auto* m = std::get_if<mouse_packet>(&p.data); m && route.for_unit)
            follow_chord(*m);
    }
    // The chord as the mouse test sees it: both held, then every button up.
    void follow_chord(const mouse_packet& m) {
        // held_ has one bit per button, left being bit 0 and right bit 1. A chord runs 1, 3, 2, 0:
        // at 3 it is noted, at 0 the unit ends.
        for (int b = 0; b < button_count; ++b) {
            if (m.button_flags & button_at(b).down)
                held_ |= 1 << b;
            if (m.button_flags & button_at(b).up)
                held_ &= ~(1 << b);
        }
        // Other buttons may be down as well; they only delay the end, since every bit must clear
        // first.
        if ((held_ & 3) == 3)
            chord_seen_ = true;
        // The flag remembers the chord while the buttons come up one by one, and is cleared so
        // that later packets with no button held do not end a unit again. The unit is ended before
        // the analysis is reset, the same order as for the space bar.
        if (held_ == 0 && chord_seen_) {
            chord_seen_ = false;
            tracker_->end_unit(unit_end::by_operator, unit_check::ending::chord_or_click);
            timing_.reset();
        }
    }

    // The order of the members matters: the tracker is built on the plan, the keys and the
    // analysis, so it is declared after them and destroyed before them. The folder is declared
    // first and outlives them all.
    temp_folder folder_;
    key_table keys_;
    timing_analysis timing_;
    std::unique_ptr<plan_file> plan_;
    std::unique_ptr<unit_tracker> tracker_;
    std::uint64_t now_us_ = 1'000'000;
    int held_ = 0;
    bool chord_seen_ = false;
};

// The findings without the shortest interval, which the table need not spell out.
std::vector<finding> without_intervals(std::vector<finding> findings) {
    // The vector is a copy, so the record itself keeps its interval. A row that spells out the
    // field, as the CPI row does, must write -1 to match.
    for (finding& f : findings)
        f.shortest_us = -1;
    return findings;
}

} // namespace

// Each row: a plan, what the operator did, and the records it must leave.
TEST(unit_sessions, each_session_leaves_the_records_its_actions_earn) {
    using fk = finding_kind;
    struct expected {
        unit_outcome outcome;
        std::vector<finding> findings;
    };
    // Each row gets a bench of its own. The records must match in number and order, so a row with
    // one record also claims that whatever follows the end of the unit leaves no second one.
    struct session {
        const char* what;
        const char* plan;
        std::function<void(bench&)> run;
        std::vector<expected> records;
    };
    const session sessions[] = {
        {"every item done, then the chord",
         "[mouse]\nbuttons = left right\nwheel_up = 2\n",
         [](bench& b) {
             b.click(left);
             b.click(right);
             b.wheel(2);
             b.chord();
         },
         {{unit_outcome::pass, {}}}},
        {"a high-resolution wheel: one notch each way, in quarters, is one notch each way",
         "[mouse]\nwheel_up = 3\nwheel_down = 3\n",
         [](bench& b) {
             // Four steps of 30 make 120, one notch up, and four of -30 make one notch down. The
             // two directions must not cancel out, nor may each report count as a notch, which
             // would give 4 and pass.
             b.wheel(1, 4);
             b.wheel(-1, 4);
             b.chord();
         },
         {{unit_outcome::fail,
           {{fk::missing_item, "wheel up", 1, 3}, {fk::missing_item, "wheel down", 1, 3}}}}},
        {"three notches in quarters pass a plan of three",
         "[mouse]\nwheel_up = 3\n",
         [](bench& b) {
             b.wheel(3, 4);
             b.chord();
         },
         {{unit_outcome::pass, {}}}},
        {"half a notch is no notch and begins no unit",
         "[mouse]\nwheel_up = 1\n",
         [](bench& b) {
             b.wheel(1, 2); // two reports of 60: a whole notch
             b.chord();
             b.move(100);
             b.unplug(mouse_id);
         },
         {{unit_outcome::pass, {}}}},
        {"movement after the chord, before unplugging, is no unit",
         "[mouse]\nbuttons = left\nmin_report_rate = 500\n",
         [](bench& b) {
             // The movement inside the unit runs at 1000 Hz, above the 500 the plan asks for. The
             // same movement after the chord must not open a second unit that unplugging would
             // then record.
             b.click(left);
             b.move(1500);
             b.chord();
             b.move(1500);
             b.unplug(mouse_id);
         },
         {{unit_outcome::pass, {}}}},
        {"a click on the Log after the chord is no unit",
         "[mouse]\nbuttons = left right\n",
         [](bench& b) {
             b.click(left);
             b.click(right);
             b.chord();
             b.move(300);
             b.control_click();
             b.quit();
         },
         {{unit_outcome::pass, {}}}},
        {"a click on a control is no test of the left button",
         "[mouse]\nbuttons = left right\n",
         [](bench& b) {
             // The click taken back leaves left at 0, and the left press of the chord does not
             // make up for it, hence 0 of 1.
             b.control_click();
             b.click(right);
             b.chord();
         },
         {{unit_outcome::fail, {{fk::missing_item, "left", 0, 1}}}}},
        {"the last stroke counts when the mouse rests before the chord",
         "[mouse]\ncpi = 1000\ntravel_mm = 25.4\ncpi_strokes = 3\n",
         [](bench& b) {
             // 25.4 mm is one inch, so a stroke of 1000 counts measures 1000 CPI. The ticks during
             // each rest give the tracker the chance to close the stroke.
             for (int i = 0; i < 3; ++i) {
                 b.stroke(1000);
                 b.rest(300);
             }
             b.chord();
         },
         {{unit_outcome::pass, {}}}},
        {"the last stroke counts though the chord follows it at once",
         "[mouse]\ncpi = 1000\ntravel_mm = 25.4\ncpi_strokes = 3\n",
         [](bench& b) {
             // The third stroke has no rest after it, so no tick can close it; it must still be
             // counted when the chord ends the unit.
             for (int i = 0; i < 3; ++i) {
                 b.stroke(1000);
                 if (i < 2)
                     b.rest(300);
             }
             b.chord();
         },
         {{unit_outcome::pass, {}}}},
        {"strokes too short are CPI out of limits",
         "[mouse]\ncpi = 1000 \xC2\xB1"
         "5%\ntravel_mm = 25.4\ncpi_strokes = 2\n",
         [](bench& b) {
             // 900 counts over one inch is 900 CPI, below the 950 that 1000 less 5% allows. The
             // plan's text is split before the 5 because a hex escape would otherwise take that
             // digit in as part of itself.
             for (int i = 0; i < 2; ++i) {
                 b.stroke(900);
                 b.rest(300);
             }
             b.chord();
         },
         {{unit_outcome::fail, {{fk::cpi_out_of_limits, "x", 900, 1000, -1, "5"}}}}},
        {"a key that bounced before the space bar keeps its name",
         "[keyboard]\nkeys = all\n",
         [](bench& b) {
             // All three keys of the layout are pressed, so the only finding left is the chatter.
             // It must outlive the reset that the space bar causes before the keyboard is
             // unplugged.
             b.plug(keyboard_id, false, true);
             b.key(key_esc);
             b.bounce_key(key_a);
             b.key(key_f12);
             b.key(key_space);
             b.unplug(keyboard_id);
         },
         {{unit_outcome::fail, {{fk::chatter, "key A", 1, 0}}}}},
        {"a button that bounced is that button's chatter, with what is missing",
         "[mouse]\nbuttons = left right\n",
         [](bench& b) {
             // The bounced clicks do count as a test of left, so only right is missing; the right
             // press of the chord does not count.
             b.bounce_click(left);
             b.chord();
         },
         {{unit_outcome::fail, {{fk::chatter, "left", 1, 0}, {fk::missing_item, "right", 0, 1}}}}},
        {"another mouse's clicks neither count nor begin a unit",
         "[mouse]\nbuttons = left right\n",
         [](bench& b) {
             b.plug(mouse_id, true, false);
             b.click(left);
             b.click(right, other_id);
             b.chord();
         },
         {{unit_outcome::fail, {{fk::missing_item, "right", 0, 1}}}}},
        {"Quit before the items are done aborts, the click on Quit taken back",
         "[mouse]\nbuttons = left right\n",
         [](bench& b) {
             // The left press on Quit does not count, so left is still missing. Ending by the
             // program with items undone gives aborted, where a chord would give a fail.
             b.click(right);
             b.quit();
         },
         {{unit_outcome::aborted, {{fk::missing_item, "left", 0, 1}}}}},
        {"a required serial missing is an ERROR whatever the unit showed",
         "[mouse]\nbuttons = left\n[unit]\nserial = required\n",
         [](bench& b) {
             // The plan's one item is done, so the missing serial alone decides the outcome.
             b.click(left);
             b.chord();
         },
         {{unit_outcome::error, {{fk::no_serial}}}}},
        {"a named unit that nothing worked on fails, nothing tested",
         "[mouse]\nbuttons = left\n",
         [](bench& b) {
             // Movement is no work on an item, but the scan names the unit, and a named unit must
             // leave a record when it is unplugged.
             b.move(200);
             b.scan("SN0001");
             b.unplug(mouse_id);
         },
         {{unit_outcome::fail, {{fk::missing_item, "left", 0, 1}, {fk::nothing_tested}}}}},
    };
    // A wrong number of records stops the whole test, since the loop below indexes both lists by
    // the same i. Differences in outcome or findings are reported and the next rows still run.
    for (const session& s : sessions) {
        bench b(s.plan);
        s.run(b);
        ASSERT_EQ(b.records.size(), s.records.size()) << s.what;
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            EXPECT_EQ(outcome_name(b.records[i].outcome), outcome_name(s.records[i].outcome))
                << s.what << ": " << b.records[i].reasons;
            EXPECT_EQ(without_intervals(b.records[i].findings), s.records[i].findings)
                << s.what << ": " << b.records[i].reasons;
        }
    }
}

// A plan that is there and cannot be used (unreadable, a folder, a link to nothing, no item in
// it) judges every unit ERROR, naming the file and why, with what could be read of it.
TEST(unit_sessions, a_plan_that_cannot_be_used_is_an_error_that_names_it) {
    // `make` puts the unusable plan at the path, `why` must appear in the finding's detail, and
    // `readable` says whether a checksum of the content is expected in the record.
    struct plan_case {
        const char* what;
        std::function<void(const temp_folder&, const std::string& path)> make;
        const char* why; // in the reason
        bool readable;
    };
    const plan_case cases[] = {
        {"a folder", [](const temp_folder&, const std::string& p) { mkdir(p.c_str(), 0755); },
         "not a regular file", false},
        {"a link to a share that is not mounted",
         [](const temp_folder& f, const std::string& p) {
             // The target is never created, so the link itself exists but opening it fails. A
             // failed ASSERT in here leaves only this lambda, not the test.
             ASSERT_EQ(symlink(f.file("share/testplan.ini").c_str(), p.c_str()), 0);
         },
         "No such file or directory", false},
        {"an empty file",
         [](const temp_folder& f, const std::string&) { f.write("testplan.ini", ""); },
         "holds no item", true},
        {"comments only",
         [](const temp_folder& f, const std::string&) {
             f.write("testplan.ini", "; the plan comes later\n");
         },
         "holds no item", true},
        {"faults but nothing to do",
         [](const temp_folder& f, const std::string&) {
             f.write("testplan.ini", "[faults]\nchatter_allowed = 2\n");
         },
         "holds no item", true},
        {"a line that is no setting",
         [](const temp_folder& f, const std::string&) {
             // The third line is the bad one. The valid buttons line above it does not save the
             // plan: a single unreadable line makes all of it unusable.
             f.write("testplan.ini", "[mouse]\nbuttons = left\nthis is no setting\n");
         },
         "line 3", true},
        // Root reads a file of mode 000: only another user meets this one.
        {"a file its user may not read",
         [](const temp_folder& f, const std::string& p) {
             f.write("testplan.ini", "[mouse]\nbuttons = left\n");
             chmod(p.c_str(), 0);
         },
         geteuid() == 0 ? "" : "Permission denied", geteuid() == 0},
    };
    for (const plan_case& c : cases) {
        // A new folder for each case, declared before the plan and the bench so that it is removed
        // after them.
        temp_folder folder;
        const std::string path = folder.file("testplan.ini");
        c.make(folder, path);
        key_table keys;
        auto plan = std::make_unique<plan_file>(path, keys);
        bench b(std::move(plan));
        // This would pass under a plan asking for the left button, so the error can only come from
        // the plan. It is also what lets the root case below pass.
        b.click(left);
        b.chord();
        if (geteuid() == 0 && std::string(c.what) == "a file its user may not read") {
            ASSERT_EQ(b.records.size(), 1u);
            EXPECT_EQ(b.records[0].outcome, unit_outcome::pass) << "root reads it";
            continue;
        }
        ASSERT_EQ(b.records.size(), 1u) << c.what;
        const unit_record& r = b.records[0];
        EXPECT_EQ(r.outcome, unit_outcome::error) << c.what;
        // Exactly one finding: an unusable plan must not add missing items of its own.
        ASSERT_EQ(r.findings.size(), 1u) << c.what;
        EXPECT_EQ(r.findings[0].kind, finding_kind::plan_unusable) << c.what;
        EXPECT_EQ(r.findings[0].subject, path) << c.what;
        EXPECT_NE(r.findings[0].detail.find(c.why), std::string::npos)
            << c.what << ": " << r.findings[0].detail;
        EXPECT_NE(r.reasons.find(path), std::string::npos) << c.what << ": " << r.reasons;
        // The record holds the bare file name, while the finding and the reasons carry the full
        // path.
        EXPECT_EQ(r.plan, "testplan.ini") << c.what;
        EXPECT_EQ(r.plan_checksum.empty(), !c.readable) << c.what;
    }
}

namespace {

// What the operator did on purpose with the unit's own device, as the generator knows it.
struct done {
    std::array<int, button_count> presses{};
    int up = 0, down = 0, tilt_left = 0, tilt_right = 0, keys = 0;
    bool bounced = false, named = false;
    bool any() const {
        return std::any_of(presses.begin(), presses.end(), [](int n) { return n > 0; }) || up ||
               down || tilt_left || tilt_right || keys;
    }
};

// The numbers repeat what the text says, so the checks can compare with the plan without parsing
// it.
struct generated_plan {
    std::string text;
    std::array<bool, button_count> buttons{};
    int up = 0, down = 0, tilt_left = 0, tilt_right = 0;
    bool keys = false;
};

generated_plan random_plan(std::mt19937& rng, bool keyboard) {
    generated_plan p;
    if (keyboard) {
        p.keys = true;
        p.text = "[keyboard]\nkeys = all\n";
        return p;
    }
    // The list of buttons may come out empty and every count may be 0, so plans that ask for very
    // little are tried too. Wheel notches run from 0 to 3 and tilts from 0 to 2.
    p.text = "[mouse]\nbuttons =";
    for (int b = 0; b < button_count; ++b)
        if ((p.buttons[static_cast<std::size_t>(b)] = rng() % 2 == 0))
            p.text += std::string(" ") + button_at(b).plan_word;
    p.up = static_cast<int>(rng() % 4);
    p.down = static_cast<int>(rng() % 4);
    p.tilt_left = static_cast<int>(rng() % 3);
    p.tilt_right = static_cast<int>(rng() % 3);
    p.text += "\nwheel_up = " + std::to_string(p.up) + "\nwheel_down = " + std::to_string(p.down) +
              "\ntilt_left = " + std::to_string(p.tilt_left) +
              "\ntilt_right = " + std::to_string(p.tilt_right) + "\nmin_report_rate = 200\n";
    return p;
}

// One random session, played with wheel reports of 120 / `wheel_reports`: what it did and the
// records it left.
struct played {
    done did;
    std::vector<unit_record> records;
};

played play(unsigned seed, const generated_plan& plan, bool keyboard, int wheel_reports) {
    // Every choice comes from this generator and none depends on wheel_reports, so one seed plays
    // the same actions at any report size. A draw added under a condition on wheel_reports would
    // break the comparison between classic and high-resolution wheels.
    std::mt19937 rng(seed);
    bench b(plan.text);
    played out;
    done& d = out.did;
    b.plug(keyboard ? keyboard_id : mouse_id, !keyboard, keyboard);
    // From 4 to 27 steps. No step can end the unit: each button is released before the next step,
    // so a chord cannot arise, and the end is chosen only after the loop.
    const int steps = 4 + static_cast<int>(rng() % 24);
    for (int i = 0; i < steps; ++i) {
        const unsigned what = rng() % 12;
        const int button = static_cast<int>(rng() % button_count);
        if (keyboard) {
            const std::uint16_t codes[] = {key_esc, key_a, key_f12, key_space};
            const std::uint16_t code = codes[rng() % 4];
            // Of 12 draws, 8 are a plain key, 1 a bounce, 1 another keyboard and 2 a rest. The
            // space bar is counted like the others, although it resets the analysis, so the
            // tracker's own count must survive that reset.
            if (what < 8) {
                b.key(code);
                ++d.keys;
            } else if (what < 9) {
                b.bounce_key(key_a);
                d.keys += 2;
                d.bounced = true;
            } else if (what < 10) {
                b.key(key_a, other_id); // another keyboard: nobody's unit
            } else {
                b.rest(50);
            }
            continue;
        }
        switch (what) {
        case 0:
        case 1:
            b.click(button);
            ++d.presses[static_cast<std::size_t>(button)];
            break;
        case 2:
            b.wheel(1, wheel_reports);
            ++d.up;
            break;
        case 3:
            b.wheel(-1, wheel_reports);
            ++d.down;
            break;
        case 4: {
            // To the right is positive, as upward is for the wheel.
            const bool to_right = rng() % 2 == 0;
            b.wheel(to_right ? 1 : -1, wheel_reports, true);
            ++(to_right ? d.tilt_right : d.tilt_left);
            break;
        }
        case 5:
            b.move(static_cast<int>(200 + rng() % 1300));
            break;
        case 6:
            b.click(button, other_id); // another mouse: counts for nothing
            break;
        case 7:
            b.control_click(); // the Log, the Track: no test
            break;
        case 8:
            b.rest(static_cast<int>(rng() % 400));
            break;
        case 9:
            // Bounces are kept to about one step in 48, so that many sessions stay free of chatter
            // and can still pass.
            if (rng() % 4 == 0) {
                b.bounce_click(button);
                d.presses[static_cast<std::size_t>(button)] += 2;
                d.bounced = true;
            }
            break;
        case 10:
            // A second scan in the same session repeats the same serial, so it does not name
            // another unit.
            if (rng() % 3 == 0) {
                b.scan("SN" + std::to_string(seed));
                d.named = true;
            }
            break;
        default:
            b.move(100, 1000, 0, 0); // reports that move nothing
            break;
        }
    }
    // A keyboard has no chord and no Quit click here, so it always ends by being unplugged. A
    // mouse draws one of the three endings.
    switch (keyboard ? 2 : rng() % 3) {
    case 0:
        b.chord();
        b.move(300); // the mouse moved after the chord, before unplugging: no unit
        b.unplug(mouse_id);
        break;
    case 1:
        b.quit();
        break;
    default:
        b.unplug(keyboard ? keyboard_id : mouse_id);
        break;
    }
    // The bench dies on return, so its records are moved out first.
    out.records = std::move(b.records);
    return out;
}

} // namespace

// Many random sessions on mice with classic and high-resolution wheels and on keyboards: no
// PASS for anything not done on purpose by the unit's own device, counts equal to what was done,
// one record for a unit something was done on and none otherwise, and the same findings
// whatever size the wheel's reports came in.
TEST(unit_sessions, generated_sessions_keep_the_verdict_honest) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        // The plan has its own seed, so its draws are not the same sequence that play starts from.
        // Every fourth seed is a keyboard, 100 of the 400.
        std::mt19937 rng(seed * 7919u);
        const bool keyboard = seed % 4 == 0;
        const generated_plan plan = random_plan(rng, keyboard);
        const played classic = play(seed, plan, keyboard, 1);
        const done& d = classic.did;
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + plan.text);
        // A scan alone is enough for a record, and movement alone is not. Never more than one is
        // allowed, so movement after the chord must not open another.
        ASSERT_EQ(classic.records.size(), d.any() || d.named ? 1u : 0u);
        if (classic.records.empty())
            continue;
        const unit_record& r = classic.records[0];
        // Equality catches both kinds of error: a press lost, and a press counted that came from
        // the chord, Quit, a control or another mouse.
        for (int b = 0; b < button_count; ++b)
            EXPECT_EQ(r.figures.presses[static_cast<std::size_t>(b)],
                      d.presses[static_cast<std::size_t>(b)]);
        EXPECT_EQ(r.figures.wheel_up, d.up);
        EXPECT_EQ(r.figures.wheel_down, d.down);
        EXPECT_EQ(r.figures.tilt_left, d.tilt_left);
        EXPECT_EQ(r.figures.tilt_right, d.tilt_right);
        EXPECT_EQ(r.figures.keys_pressed, d.keys);
        // This checks one way only: a pass needs every planned item done and no bounce. A session
        // that did everything may still fail, but then it must say why with at least one finding.
        if (r.passed()) {
            EXPECT_FALSE(d.bounced) << r.reasons;
            for (int b = 0; b < button_count; ++b) {
                if (plan.buttons[static_cast<std::size_t>(b)]) {
                    EXPECT_GT(d.presses[static_cast<std::size_t>(b)], 0) << button_at(b).plan_word;
                }
            }
            EXPECT_GE(d.up, plan.up);
            EXPECT_GE(d.down, plan.down);
            EXPECT_GE(d.tilt_left, plan.tilt_left);
            EXPECT_GE(d.tilt_right, plan.tilt_right);
            EXPECT_TRUE(r.findings.empty());
        } else {
            EXPECT_FALSE(r.findings.empty()) << outcome_name(r.outcome);
        }
        if (keyboard)
            continue;
        // The same session again with notches of 2 steps of 60 and 4 of 30. A notch in 4 reports
        // takes 240 ms instead of 210, so the times differ, and the shortest interval is left out
        // of the comparison.
        for (const int reports : {2, 4}) {
            const played fractions = play(seed, plan, keyboard, reports);
            ASSERT_EQ(fractions.records.size(), 1u) << reports << " reports a notch";
            EXPECT_EQ(fractions.records[0].outcome, r.outcome) << reports << " reports a notch";
            EXPECT_EQ(without_intervals(fractions.records[0].findings),
                      without_intervals(r.findings))
                << reports << " reports a notch: " << fractions.records[0].reasons << " / "
                << r.reasons;
        }
    }
}
