// One unit under test against the test plan: which items of the plan it has passed so far
// (coverage), the figures it produced, and its verdict. It reads the same packets as the tests;
// the switch faults and lost reports come from the timing analysis.
#pragma once

#include "features/keyboard/key_table.h"
#include "features/line/test_plan.h"
#include "features/timing/timing_analysis.h"
#include "platform/raw_input.h"
#include "results/unit_record.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

struct plan_item {
    enum class kind { button, wheel_up, wheel_down, tilt_left, tilt_right, key, report_rate };
    kind what = kind::button;
    std::string name; // as the missing line and the record name it: "left", "key F12"
    int index = 0;    // the raw button, or the key's place in the key table
    int needed = 1;   // steps, or reports per second for the rate
    int seen = 0;
    bool passed() const { return seen >= needed; }
};

// The plan's keys on this key table: false with the reason (naming the plan's line) when a
// key the plan names is not in the table.
bool plan_keys_known(const test_plan& plan, const key_table& keys, const std::string& file_name,
                     std::string& error);

class unit_check {
  public:
    // Without a plan the unit has no items; it still has figures and a verdict on its faults.
    unit_check(const test_plan* plan, const key_table& keys);

    void on_packet(const raw_packet& packet);
    // A tilt step the mouse sent as a vendor report.
    void on_tilt(int notches);
    // The analysis is about to be cleared while the unit goes on (a reset by the space bar):
    // its faults so far stay with the unit.
    void carry_faults(const timing_analysis& timing);

    // Anything reported since the unit began.
    bool active() const { return active_; }
    const std::vector<plan_item>& items() const { return items_; }
    // The items not passed yet, as "wheel down, key F12"; empty when all passed.
    std::string missing_text() const;
    bool button_passed(int raw_button) const;
    bool key_passed(int key_index) const;
    // Changes whenever the coverage does.
    std::uint64_t version() const { return version_; }

    unit_figures figures(const timing_analysis& timing) const;
    // Every item passed and no fault beyond the plan's allowance; else the reasons, most
    // telling first.
    std::vector<std::string> failures(const timing_analysis& timing) const;

  private:
    void on_mouse(const mouse_packet& m, std::uint64_t time_us);
    void on_key(const key_packet& k);
    void measure_rate(std::uint64_t time_us);
    void add_steps(plan_item::kind what, int steps);
    void set_seen(plan_item& item, int seen);

    const test_plan* plan_;
    const key_table& keys_;
    std::vector<plan_item> items_;
    std::uint64_t version_ = 0;
    bool active_ = false;
    unit_figures counts_; // what the packets show; faults come from the analysis
    unit_figures carried_;
    std::array<bool, button_count> button_down_{};
    std::vector<bool> key_down_;
    // The report rate: stamps of the last second, the start of the current run of reports (no
    // gap over 100 ms), and one sample a tenth of a second over whole seconds of movement.
    std::deque<std::uint64_t> last_second_;
    std::uint64_t run_start_us_ = 0, last_report_us_ = 0, last_sample_us_ = 0;
    std::vector<int> rate_samples_;
};
