// The router of every raw packet: mouse packets to the mouse test, keys to the keyboard test,
// vendor reports to the notice (or the ball, for tilt); and what acts across the tests: the
// resets by space bar and by the left+right chord, Alt+F4, and list keys for the pointer.
#pragma once

#include "features/keyboard/keyboard_test.h"
#include "features/line/unit_tracker.h"
#include "features/maker/maker_notice.h"
#include "features/mouse/mouse_test.h"
#include "features/mouse/report_rate.h"
#include "features/timing/timing_analysis.h"
#include "platform/raw_input.h"
#include "widgets/pointer.h"
#include "widgets/ui_mgr.h"

#include <array>
#include <functional>

// What a packet can reach besides the tests.
struct input_links {
    platform::window_host* window = nullptr;
    pointer_input* pointer = nullptr;
    // As the Quit button; `by_unit` when the keys that asked (Alt+F4) were the unit's.
    std::function<void(bool by_unit)> quit;
};

class input_tests {
  public:
    input_tests(mouse_test& mouse, keyboard_test& keyboard, maker_notice& notice,
                lost_reports& lost, timing_analysis& timing)
        : mouse_(mouse), keyboard_(keyboard), notice_(notice), lost_(lost), timing_(timing) {}

    void connect(input_links links);
    // The unit under test, when units are followed: it sees every packet first.
    void set_unit(unit_tracker* unit) { unit_ = unit; }

    void on_raw_input(const raw_packet& packet);
    // After the last packet of a batch, before the frame that shows them.
    void finish_batch();
    // Before a frame that stays up while the loop does other work: everything so far, unpaced.
    void show_everything_now();
    // Clears the counters, lamps, keys and track of both tests. Why matters to the unit: the
    // chord ends it, the space bar only clears the screen.
    enum class reset_cause { space_bar, chord, new_unit };
    void reset_tests(reset_cause cause = reset_cause::space_bar);
    // Whether the last mouse report came from the unit under test (a click on Quit by another
    // mouse is not the unit's).
    bool pointer_is_unit() const { return pointer_is_unit_; }

    int chord_seen = 0;

  private:
    void on_mouse(const mouse_packet& m, std::uint32_t t);
    // Another device's report: it moves the pointer and presses the window's buttons only.
    void on_other_mouse(const mouse_packet& m);
    void on_keyboard(const key_packet& k, bool for_unit);
    void on_hid(const hid_packet& h);
    void track_alt(const key_packet& k);
    // Lights a lamp's counters in a warning colour once its button chattered, and marks a key
    // that chattered, as the analysis finds them.
    void show_switch_faults();

    mouse_test& mouse_;
    keyboard_test& keyboard_;
    maker_notice& notice_;
    lost_reports& lost_;
    timing_analysis& timing_;
    input_links links_;
    unit_tracker* unit_ = nullptr;
    std::array<int, button_count> shown_button_chatter_{};
    int shown_key_chatter_ = 0;
    bool left_alt_ = false, right_alt_ = false;
    bool pointer_is_unit_ = true;
    int other_mask_ = 0; // buttons held on mice that are not under test
};
