// Which unit this is and who tests it: the unit's serial (scanned from its label, or given on
// the command line), the operator and the work order. Badges are scans that start with a prefix
// the station sets; everything else scanned is a serial. The operator and the work order stay
// until changed; a serial belongs to one unit.
#pragma once

#include "features/line/test_plan.h"
#include "results/finding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct identity_settings {
    std::string operator_prefix, work_order_prefix; // empty: no badges of that kind
    // From the command line: the first unit's serial, the operator, the work order.
    std::string serial, operator_name, work_order;
    // --gauge-study: every unit is the reference unit measured again on the jig; its records
    // judge the station, not the line, and no yield counts them.
    bool gauge_study = false;
};

// A text in both languages.
struct both_texts {
    std::string en, zh;
};

// Why a text cannot be a serial, an operator or a work order: empty, longer than
// `max_entry_length` characters, or holding control characters or invalid UTF-8.
inline constexpr std::size_t max_entry_length = 64;
std::optional<both_texts> entry_problem(std::string_view text);

// What became of the last scan, as the window says it.
struct identity_event {
    bool accepted = false;
    both_texts said;
};

class unit_identity {
  public:
    explicit unit_identity(identity_settings settings);

    // A scan: a badge, or a serial for the unit running (`unit_running` and it has none yet) or
    // for the next one. A serial the plan's pattern refuses, or text that is no entry, is
    // refused with the reason; nothing changes then.
    const identity_event& take_scan(const std::string& text, bool unit_running,
                                    const test_plan* plan);
    // The unit ended: the serial kept for the next unit becomes the current one, and what the
    // last scan said is done with.
    void unit_ended();

    const std::string& serial() const { return serial_; }
    const std::string& next_serial() const { return next_serial_; }
    const std::string& operator_name() const { return operator_; }
    const std::string& work_order() const { return work_order_; }
    const std::optional<identity_event>& last_event() const { return last_; }
    // Changes with every scan.
    std::uint64_t version() const { return version_; }
    // Why the current serial does not satisfy the plan (no serial, or one its pattern
    // refuses); nothing when it does.
    std::optional<finding> serial_problem(const test_plan* plan) const;

  private:
    const identity_event& said(bool accepted, both_texts text);

    identity_settings settings_;
    std::string serial_, next_serial_, operator_, work_order_;
    std::optional<identity_event> last_;
    std::uint64_t version_ = 0;
};
