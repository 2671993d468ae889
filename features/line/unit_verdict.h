// The verdict on a unit under test, in one place: from what the unit showed against its plan
// and what kept it from being judged, its outcome and the findings behind it; and the passes
// that lie close to a limit. The unit tracker gathers what it needs; nothing here reads a
// device.
#pragma once

#include "results/finding.h"
#include "results/report_figures.h"
#include "results/unit_record.h"

#include <optional>
#include <string>
#include <vector>

// How a unit ended: by the operator (chord, unplug) or by the program ending (Quit, Alt+F4, a
// signal, the session), and the action to take back.
enum class unit_end { by_operator, by_program };

struct unit_verdict {
    unit_outcome outcome = unit_outcome::pass;
    std::vector<finding> findings;
};

// What a unit is judged on.
struct verdict_evidence {
    // The plan that was there and could not be used: its path and why. Empty error: none.
    std::string plan_path, plan_error;
    // Faults beyond the plan's allowance, and the items the unit has not shown yet.
    std::vector<finding> faults, missing;
    // The maker's mouse acknowledged its EEPROM identity and kept none.
    bool identity_not_kept = false;
    // Anything of the plan was tested at all.
    bool tested = false;
    // The unit cannot be named, or was measured on a jig past its calibration.
    std::optional<finding> serial_problem, jig_problem;
    unit_end how = unit_end::by_operator;
};

// Faults first, then the items missing; what keeps the unit from being judged (a plan that
// cannot be used, a serial, the jig) before everything. Nothing passes that was not tested, and
// a unit the program's end cut short is ABORTED, not FAIL, unless a fault already failed it.
unit_verdict judge_unit(const verdict_evidence& e);

// A CPI measured on jig `jig` is untrusted past `calibration_due` ("YYYY-MM-DD"; the day itself
// still counts) or when that date cannot be read; `today` is the local day in the same form.
// Nothing when the plan measures no CPI or no jig is named.
std::optional<finding> jig_problem(const std::string& jig, const std::string& calibration_due,
                                   const std::string& today, bool plan_measures_cpi);

// The measured items that passed inside the plan's marginal band.
std::vector<std::string> marginal_items(const std::vector<item_result>& items,
                                        const results::plan_limits& limits);
