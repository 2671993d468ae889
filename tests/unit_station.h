// A station for tests of units: the program's folder with a plan and a keyboard, a window on it
// and the records it makes; recordings written event by event; the packets of mice, keyboards
// and scanners; a unit tracker with no window for the identity's tests.
#pragma once

#include "features/keyboard/keyboard_layout.h"
#include "features/line/unit_tracker.h"
#include "platform/clock.h"
#include "platform/recording/replay_source.h"
#include "render_support.h"
#include "test_files.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// evemu text written event by event; every frame ends in SYN_REPORT.
struct recording_text {
    // The name and the bus, vendor and product here come back in the unit's record: bus 0003 reads
    // as usb, then 1d57 and fa60. One test turns the recording into another mouse by replacing the
    // text "1d57 fa60", so keep that pair as it is written.
    std::string text = "N: unit test mouse\nI: 0003 1d57 fa60 0111\n";

    void frame(double t, std::initializer_list<std::array<int, 3>> events) {
        char line[96];
        for (const auto& [type, code, value] : events) {
            // Type and code go out in hex but the value in decimal: a left press at 1 s becomes
            // "E: 1.000000 0001 0110 1". All events of a frame share its time.
            std::snprintf(line, sizeof line, "E: %.6f %04x %04x %d\n", t, type, code, value);
            text += line;
        }
        std::snprintf(line, sizeof line, "E: %.6f 0000 0000 0\n", t);
        text += line;
    }
    // Movement at `hz` reports a second.
    void motion(double from, double seconds, int hz) {
        // Each time is worked out from i rather than by adding up steps, so rounding does not
        // build up: 1.5 s at 1000 Hz gives 1500 frames, the last at from + 1.499.
        for (int i = 0; i < static_cast<int>(seconds * hz); ++i)
            frame(from + static_cast<double>(i) / hz, {{2, 0, 1}});
    }
    void press(double t, int code) { frame(t, {{1, code, 1}}); }
    void release(double t, int code) { frame(t, {{1, code, 0}}); }
    // The button is held for 80 ms. The chatter tests rest on this: a second click 0.084 s after
    // the first presses 4 ms after the release.
    void click(double t, int code) {
        press(t, code);
        release(t + 0.08, code);
    }
    void wheel(double t, int notches) { frame(t, {{2, 8, notches}}); }
};

inline constexpr int btn_left = 0x110, btn_right = 0x111;
inline constexpr int key_esc = 1, key_a = 30, key_f12 = 88;

// The codes match key_esc, key_a and key_f12, so a plan with "keys = all" is met by these three
// keys.
inline const char* const small_keyboard =
    "[SET]\nx=100\ny=500\n"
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
        // Both files are written before the window is built. The record callback is set before
        // set_up runs, so set_up sees it in place and can replace it. The callback keeps this, so
        // a station must stay where it was built.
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
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(platform::read_recording(
            path,
            [this](std::vector<raw_packet>& packets) {
                for (const raw_packet& p : packets)
                    window->dlg.on_raw_input(p);
                packets.clear();
            },
            damaged, error))
            << error;
        // A damaged line in the recording fails the test, even when the rest of it was read.
        EXPECT_EQ(damaged, 0);
    }
    void replay_text(const recording_text& r) { replay(folder.write("unit.events", r.text)); }

    void send(raw_packet p) { window->dlg.on_raw_input(p); }

    // Members are destroyed in reverse order: the window goes first, while the records its
    // callback fills and its folder still exist.
    temp_folder folder;
    std::vector<unit_record> records;
    std::unique_ptr<painted_window> window;
};

inline std::vector<std::string> passed_items(const unit_record& r, bool passed) {
    std::vector<std::string> out;
    for (const item_result& i : r.items)
        if (i.passed == passed)
            out.push_back(i.item);
    return out;
}

// With plugged true the device arrives and begins a unit; with false it was there since start. Bus
// 3 is USB.
inline raw_packet device_packet(std::uint64_t id, std::uint16_t vendor, std::uint16_t product,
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

// Flags can be combined, as when left_up and right_up end the chord in one packet.
inline raw_packet buttons_of(std::uint64_t id, std::uint16_t flags) {
    mouse_packet m;
    m.device = id;
    m.button_flags = flags;
    return raw_packet{0, m};
}

inline constexpr std::uint16_t vk_shift = 0x10, vk_return = 0x0D;

inline raw_packet key_of(std::uint64_t device, std::uint16_t vkey, bool down, std::uint64_t t_us) {
    key_packet k;
    k.device = device;
    k.vkey = vkey;
    // Just the low seven bits of the virtual key, not the real scan code: 0xBD gives 0x3D.
    k.make_code = static_cast<std::uint16_t>(vkey & 0x7F);
    k.message = down ? key_message::keydown : key_message::keyup;
    // The same moment is kept twice, in whole milliseconds and in microseconds: 1,234,567 µs also
    // becomes 1234 ms.
    raw_packet p{static_cast<std::uint32_t>(t_us / 1000), k};
    p.time_us = t_us;
    return p;
}

// Types `text` and Enter on `device`, a key every `gap_us`, with Shift around capitals and
// colons as a scanner in a US layout does. Gives the time after the last key.
inline std::uint64_t type_text(unit_tracker& tracker, std::uint64_t device, const std::string& text,
                               std::uint64_t t_us, std::uint64_t gap_us) {
    // The key is released 300 µs after its press, and only then does the time move on by gap_us.
    const auto tap = [&](std::uint16_t vkey) {
        tracker.on_packet(key_of(device, vkey, true, t_us));
        tracker.on_packet(key_of(device, vkey, false, t_us + 300));
        t_us += gap_us;
    };
    for (const char c : text) {
        const bool shifted = (c >= 'A' && c <= 'Z') || c == ':';
        if (shifted)
            tracker.on_packet(key_of(device, vk_shift, true, t_us));
        // Letters of both cases share the capital's code, and digits are their own code. Other
        // characters pass through unchanged, so new punctuation needs its own case here.
        tap(static_cast<std::uint16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A'
                                       : c == '-'           ? 0xBD
                                       : c == ':'           ? 0xBA
                                                            : c));
        // tap has already moved the time on, so the gap is taken off again: with a press at 10000
        // and a gap of 2000, the key rises at 10300 and Shift at 10400. A gap above 400 µs keeps
        // Shift's release ahead of the next key.
        if (shifted)
            tracker.on_packet(key_of(device, vk_shift, false, t_us - gap_us + 400));
    }
    tap(vk_return);
    // One gap past the press of Enter, so a following call can start right here.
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
    // Both packets carry time 0, so a click has no length.
    void click(std::uint64_t device) {
        tracker->on_packet(buttons_of(device, mouse_flag::left_down));
        tracker->on_packet(buttons_of(device, mouse_flag::left_up));
    }
    // Empty while the identity has no event; a refused one is marked by its prefix, an accepted
    // one is the English text alone.
    std::string said() const {
        const auto& e = tracker->identity().last_event();
        return e ? (e->accepted ? "" : "refused: ") + e->in(texts::english()) : "";
    }

    temp_folder folder;
    key_table keys;
    timing_analysis timing;
    // The tracker gets a bare pointer to the plan, so the plan is declared before it and outlives
    // it.
    std::unique_ptr<plan_file> plan;
    std::unique_ptr<unit_tracker> tracker;
    std::vector<unit_record> records;
};
