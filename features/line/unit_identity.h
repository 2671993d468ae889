// Which unit this is and who tests it: the unit's serial (scanned from its label, or given on
// the command line), the operator and the work order. Badges are scans that start with a prefix
// the station sets; everything else scanned is a serial. The operator and the work order stay
// until changed; a serial belongs to one unit.
#pragma once

#include "common/texts.h"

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

// Why a text cannot be a serial, an operator or a work order: empty, longer than
// `max_entry_length` characters, or holding control characters or invalid UTF-8.
inline constexpr std::size_t max_entry_length = 64;
enum class entry_fault { empty, not_text, too_long };
std::optional<entry_fault> entry_problem(std::string_view text);
// "it is empty", "longer than 64 characters", in the language of `words`.
std::string entry_fault_text(entry_fault fault, const texts& words);

// What became of the last scan: what it was taken as, or why it was refused.
struct identity_event {
    enum class kind {
        entry_refused,
        operator_named,
        work_order_named,
        serial_refused,
        next_serial,
        serial
    };
    bool accepted = false;
    kind what = kind::serial;
    std::string value;                      // the entry (after a badge's prefix)
    std::string pattern;                    // serial_refused: the plan's pattern
    entry_fault fault = entry_fault::empty; // entry_refused
    // As the window says it, in the language of `words`: "serial SN-1 for the next unit".
    std::string in(const texts& words) const;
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
    const identity_event& said(identity_event event);

    identity_settings settings_;
    std::string serial_, next_serial_, operator_, work_order_;
    std::optional<identity_event> last_;
    std::uint64_t version_ = 0;
};
