/*
 * Turns the evidence gathered about a unit into an outcome with an ordered list of findings, and
 * picks out the passes that sit near a limit. These are free functions without state of their own,
 * so a result follows from the arguments alone. The jig check returns a finding of the kind
 * judge_unit takes in as evidence.
 */
#include "features/line/unit_verdict.h"

#include <cmath>

#include "results/record_exports.h"

unit_verdict judge_unit(const verdict_evidence& e) {
    unit_verdict v;
    // An unusable plan ends the judgement at once: the list returned holds the plan's path and
    // error, and no faults or missing items.
    if (!e.plan_error.empty()) {
        v.outcome = unit_outcome::error;
        v.findings = {{finding_kind::plan_unusable, e.plan_path, -1, -1, -1, e.plan_error}};
        return v;
    }
    v.findings = e.faults;
    // Written as a reason older versions sharing the file read too.
    if (e.identity_not_kept)
        v.findings.push_back(
            {finding_kind::recorded_reason, "eeprom identity", -1, -1, -1, "identity not kept"});
    // Taken before the missing items join the list; after that, a filled list no longer tells a
    // fault from an item not shown.
    const bool faulty = !v.findings.empty();
    v.findings.insert(v.findings.end(), e.missing.begin(), e.missing.end());
    const bool cut_short = e.how == unit_end::by_program;
    if (e.serial_problem) {
        // A unit nobody can name cannot pass, whatever it showed.
        v.findings.insert(v.findings.begin(), *e.serial_problem);
        v.outcome = unit_outcome::error;
    } else if (e.jig_problem) {
        v.findings.insert(v.findings.begin(), *e.jig_problem);
        v.outcome = unit_outcome::error;
    } else if (!e.tested && !faulty) {
        // Named but never tested: nothing may pass for it.
        v.findings.push_back({finding_kind::nothing_tested});
        v.outcome = cut_short ? unit_outcome::aborted : unit_outcome::fail;
    } else if (faulty)
        v.outcome = unit_outcome::fail;
    else if (!v.findings.empty())
        v.outcome = cut_short ? unit_outcome::aborted : unit_outcome::fail;
    else
        v.outcome = unit_outcome::pass;
    return v;
}

std::optional<finding> jig_problem(const std::string& jig, const std::string& calibration_due,
                                   const std::string& today, bool plan_measures_cpi) {
    if (jig.empty() || !plan_measures_cpi || calibration_due.empty())
        return std::nullopt;
    // An empty date was let through above; one that is filled in but unreadable counts as out of
    // calibration, with no date in the finding.
    if (!results::local_date_ms(calibration_due))
        return finding{finding_kind::jig_not_calibrated, jig, -1, -1, -1, ""};
    // YYYY-MM-DD sorts as text in calendar order: within one year, 05-31 is first exceeded by
    // 06-01.
    if (today > calibration_due)
        return finding{finding_kind::jig_not_calibrated, jig, -1, -1, -1, calibration_due};
    return std::nullopt;
}

std::vector<std::string> marginal_items(const std::vector<item_result>& items,
                                        const results::plan_limits& limits) {
    std::vector<std::string> out;
    for (const item_result& i : items) {
        // The sensor's figures are kept in hundredths, as magnitudes.
        const auto value = i.item == "cpi"            ? results::measured_value::cpi
                           : i.item == "report rate"  ? results::measured_value::report_rate
                           : i.item == "acceleration" ? results::measured_value::acceleration
                           : i.item == "path jitter"  ? results::measured_value::jitter
                                                      : results::measured_value::chatter;
        // The figure is an integer scaled by a power of ten: with two places, 125 becomes 1.25.
        // Item names not matched above became chatter, which the next test leaves out.
        const double shown =
            static_cast<double>(i.measured) / std::pow(10.0, results::measured_value_places(value));
        if (value != results::measured_value::chatter && i.passed && i.measured >= 0 &&
            (i.measured > 0 || results::measured_value_places(value) > 0) &&
            results::is_marginal(shown, limits[value], limits.marginal_band))
            out.push_back(i.item);
    }
    return out;
}
