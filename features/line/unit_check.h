// One unit under test against the test plan: which items of the plan it has passed so far
// (coverage), the figures it produced, and what judges it. It reads the packets of the device
// under test only; the switch faults and lost reports come from the timing analysis.
//
// The action that ends a unit is not part of it: the left+right chord, a click on Quit and
// Alt+F4 are taken back (`withdraw`) before the unit is judged.
#pragma once

#include "features/keyboard/key_table.h"
#include "features/line/test_plan.h"
#include "features/mouse/wheel_notches.h"
#include "features/timing/figure_trust.h"
#include "features/timing/timing_analysis.h"
#include "platform/raw_input.h"
#include "results/finding.h"
#include "results/unit_record.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

struct plan_item {
    enum class kind {
        button,
        wheel_up,
        wheel_down,
        tilt_left,
        tilt_right,
        key,
        report_rate,
        cpi,
        acceleration, // measured once strokes along the jig came at two speeds
        jitter,       // measured once a stroke ran along the jig
    };
    kind what = kind::button;
    std::string name; // as the record names it: "left", "wheel up", "key F12"
    int index = 0;    // the raw button, or the key's place in the key table
    int needed = 1;   // steps, reports per second for the rate, or strokes along the jig
    int seen = 0;
    bool passed() const { return seen >= needed; }
    bool for_keyboard() const { return what == kind::key; }
    // Measured from movement, which the action that ends a unit never takes back.
    bool is_sensor() const { return what == kind::acceleration || what == kind::jitter; }
    bool measured_by_motion() const {
        return what == kind::report_rate || what == kind::cpi || is_sensor();
    }
};

// The name of a key as its cap says it, told apart from another key of the same name: "1",
// "Keypad 1", "Enter (keypad)", "Shift (right)".
std::string key_cap_name(const key_table& keys, int index);

// The plan's keys on this key table: false with the reason (naming the plan's line) when a
// key the plan names is not in the table.
bool plan_keys_known(const test_plan& plan, const key_table& keys, const std::string& file_name,
                     std::string& error);

class unit_check {
  public:
    // Without a plan the unit has no items; it still has figures and faults.
    unit_check(const unit_plan* plan, const key_table& keys);

    void on_packet(const raw_packet& packet);
    // A tilt step the mouse sent as a vendor report.
    void on_tilt(int notches);
    // Time passes with no report (`now_us` on the reports' clock): a stroke along the jig
    // ends when the mouse rests, not when the next report comes.
    void on_time(std::uint64_t now_us);
    // The analysis is about to be cleared while the unit goes on (a reset by the space bar):
    // its faults so far stay with the unit.
    void carry_faults(const timing_analysis& timing);
    // What the device under test is: a mouse, a keyboard, or both. Items of a kind the unit is
    // not are not judged. Packets say it too.
    void add_kinds(bool mouse, bool keyboard);

    // Takes back the presses that made the ending action: the chord or a click on Quit (the
    // left and right buttons since neither was held), or Alt+F4 (since Alt went down).
    enum class ending { chord_or_click, alt_f4 };
    void withdraw(ending action);

    // Something was done on purpose: a button, a key, a whole wheel notch or tilt step, or a
    // stroke along the jig. Movement and the report rate it gives are measured, never a test:
    // movement also brings the pointer to Quit.
    bool tested() const;
    // The items of the unit's kinds.
    std::vector<const plan_item*> judged_items() const;
    bool all_items_passed() const;
    // The items of the unit's kinds not passed yet, as findings: a missing item, or a report
    // rate too low; none when all passed.
    std::vector<finding> missing() const;
    bool button_passed(int raw_button) const;
    bool key_passed(int key_index) const;
    // Changes whenever the coverage does.
    std::uint64_t version() const { return version_; }
    bool is_keyboard() const { return keyboard_; }
    // A stroke along the jig may be under way: it closes when the mouse rests.
    bool stroke_open() const { return plan_ && plan_->cpi > 0 && strokes_.stroke_open(); }
    bool has_keyboard_items() const;

    unit_figures figures(const timing_analysis& timing) const;
    // The item as the record keeps it: what was seen against what was needed, the CPI against
    // the plan's, the sensor's figures in hundredths against their limits.
    item_result result_of(const plan_item& item) const;
    // The sensor's figures along the jig, its data path, and how far the timing can be trusted.
    sensor_record sensor_figures(const timing_analysis& timing) const;
    // The CPI of the axis the jig ran along most (0 before a stroke), as the record keeps it.
    int measured_cpi() const;
    // The strokes are done and the CPI of every axis that moved along the jig is in tolerance.
    bool cpi_within_tolerance() const;
    // The CPI so far as the operator reads it: "CPI x 1601, 2 strokes, spread 0.4 %"; empty
    // before the first stroke along the jig.
    std::string cpi_text() const;
    // Faults beyond the plan's allowance, each naming its switch or sensor fault; none while
    // the unit is within it. Those found before a reset by the space bar keep their subject.
    std::vector<finding> faults(const timing_analysis& timing) const;
    // Every switch that chattered in the unit, with its intervals, the wheel's bounces and the
    // sensor's faults; for the record.
    std::vector<switch_fault> switch_faults(const timing_analysis& timing) const;

  private:
    // One switch's chatter: its subject as findings name it ("left", "key J").
    struct chatter_tally {
        std::string subject;
        int count = 0;
        std::uint32_t shortest_us = 0;
        std::vector<std::uint32_t> intervals_us;
    };
    std::vector<chatter_tally> chatter_now(const timing_analysis& timing) const;
    std::vector<chatter_tally> chatter(const timing_analysis& timing) const;
    // The counts a withdrawal restores; movement, its strokes and the rate are not taken back.
    struct counted {
        unit_figures counts;
        std::vector<int> seen;
        std::array<bool, button_count> button_down{};
        std::vector<bool> key_down;
        bool tested = false;
    };
    void build_items();
    void on_mouse(const mouse_packet& m, std::uint64_t time_us);
    void on_key(const key_packet& k);
    void measure_rate(std::uint64_t time_us);
    void add_steps(plan_item::kind what, int steps);
    void set_seen(plan_item& item, int seen);
    counted snapshot() const;
    void restore(const counted& c);
    bool judged(const plan_item& item) const;
    std::string key_name(std::uint32_t code) const;

    const unit_plan* plan_;
    const key_table& keys_;
    std::vector<plan_item> items_;
    std::uint64_t version_ = 0;
    bool tested_ = false;
    bool mouse_ = false, keyboard_ = false;
    unit_figures counts_; // what the packets show; faults come from the analysis
    unit_figures carried_;
    sensor_faults carried_sensor_;
    std::vector<chatter_tally> carried_chatter_;
    wheel_notches wheel_, hwheel_;
    sensor_faults sensor(const timing_analysis& timing) const;
    std::array<bool, button_count> button_down_{};
    std::vector<bool> key_down_;
    counted before_pointer_action_, before_alt_;
    // The report rate: stamps of the last second, the start of the current run of reports (no
    // gap over 100 ms), and one sample a tenth of a second over whole seconds of movement.
    std::deque<std::uint64_t> last_second_;
    std::uint64_t run_start_us_ = 0, last_report_us_ = 0, last_sample_us_ = 0;
    std::vector<int> rate_samples_;
    // The unit's own strokes, from stop to stop, and those along the jig with their CPI, taken
    // as each stroke closes.
    motion_analysis strokes_;
    std::uint64_t strokes_taken_ = 0;
    std::vector<stroke> jig_;
    cpi_figures cpi_;
    void take_stroke(const stroke& s);
    bool along_jig(const stroke& s) const;
    const plan_item* cpi_item() const;
    void take_closed_stroke();
    std::vector<finding> cpi_faults() const;
    acceleration_figures acceleration_;
    jitter_figures jitter_;
    std::pair<std::int64_t, std::int64_t> sensor_hundredths(plan_item::kind what) const;
    bool sensor_within_limit(plan_item::kind what) const;
    std::vector<finding> sensor_limit_faults() const;
    // Reports pinned at a data path's limit, with those before a reset by the space bar.
    data_path_figures carried_pinned_;
    data_path_figures pinned(const timing_analysis& timing) const;
};
