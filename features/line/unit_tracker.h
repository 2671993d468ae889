// Where one unit under test begins and ends: it begins at start or when a device is plugged
// in, and ends when that device leaves, when the operator resets with the left+right chord,
// or when the program quits. A unit that saw no report leaves no record.
#pragma once

#include "features/line/unit_check.h"
#include "features/maker/device_lines.h"
#include "results/unit_record.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class unit_tracker {
  public:
    using wall_clock = std::function<std::int64_t()>; // ms since 1970 UTC
    using record_sink = std::function<void(unit_record)>;

    unit_tracker(const test_plan* plan, const key_table& keys, const timing_analysis& timing,
                 std::string station, record_sink finished, wall_clock clock = {});

    // Every packet, before the tests see it. True when it began a new unit (a device under
    // test arrived or left): the window clears the tests for it.
    bool on_packet(const raw_packet& packet);
    void on_tilt(int notches) { check_->on_tilt(notches); }
    // The tests are about to be cleared: by the chord, which ends the unit, or by the space
    // bar, which does not.
    void before_reset(bool ends_unit);
    // Records the unit when it saw anything, and begins the next.
    void end_unit();

    const unit_check& check() const { return *check_; }
    bool has_plan() const { return plan_ != nullptr; }
    // The maker's devices as the device list last read them: a wired mouse under test is
    // recorded with its EEPROM identity and firmware.
    void set_maker_lines(std::vector<device_line> lines) { maker_lines_ = std::move(lines); }

  private:
    void begin_unit();
    bool same_device(const input_device& a, const input_device& b) const;
    unit_record make_record() const;

    const test_plan* plan_;
    const key_table& keys_;
    const timing_analysis& timing_;
    std::string station_;
    record_sink finished_;
    wall_clock clock_;
    std::unique_ptr<unit_check> check_;
    std::int64_t started_ms_ = 0;
    std::map<std::uint64_t, input_device> devices_;
    std::uint64_t under_test_ = 0; // 0 until a device arrives or reports
    std::vector<device_line> maker_lines_;
};
