// What judged a unit, as data: the kind of finding, what it is about, the figure the unit
// showed and the limit it was held to. Records keep findings, never their words: the words are
// made when a finding is shown, in the reader's language (finding_text.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class finding_kind {
    missing_item,       // subject: the plan's item ("left", "wheel up", "key F12", "cpi")
    chatter,            // subject: the switch ("left", "key J"); measured: times, limit: allowed
    wheel_bounce,       // measured: bounces, limit: the chatter allowed
    lost_reports,       // measured: reports lost, limit: allowed
    sensor_fault,       // subject: "jumps", "reversals", "empty reports" or "pinned reports"
                        //   (detail: the data path's limit they were pinned at)
    low_report_rate,    // measured: the best second (0: never measured), limit: the minimum
    cpi_out_of_limits,  // subject: the axis; measured: its CPI, limit: the plan's; detail: ±%
    no_serial,          // the plan needs a serial and the unit had none
    serial_refused,     // subject: the serial; detail: the pattern it did not match
    plan_unusable,      // subject: the plan's file; detail: why it is not used
    nothing_tested,     // the unit was named but nothing on it was done
    jig_not_calibrated, // subject: the jig; detail: the date it is past (empty: none readable)
    // subject: "acceleration" (measured: the percent either way) or "path jitter" (in µm);
    // measured and limit in hundredths of those
    sensor_out_of_limits,
    recorded_reason, // an earlier version's record: detail holds its reasons as written
};

struct finding {
    finding() = default;
    finding(finding_kind k, std::string about = {}, std::int64_t shown = -1,
            std::int64_t held_to = -1, std::int64_t shortest = -1, std::string more = {})
        : kind(k), subject(std::move(about)), measured(shown), limit(held_to),
          shortest_us(shortest), detail(std::move(more)) {}

    finding_kind kind = finding_kind::recorded_reason;
    std::string subject;
    std::int64_t measured = -1, limit = -1; // -1: none
    std::int64_t shortest_us = -1;          // chatter: the shortest release-to-press interval
    std::string detail;
    bool operator==(const finding&) const = default;
    // What the Pareto counts as one cause: the kind and the subject, not the figures.
    bool same_cause(const finding& o) const { return kind == o.kind && subject == o.subject; }
};

// The kind's name in records ("missing_item"), and back.
const char* finding_kind_name(finding_kind k);
std::optional<finding_kind> finding_kind_of_name(std::string_view name);

// The findings as one JSON array of {"kind", "subject", "measured", "limit", "shortest_us",
// "detail"}, and back; false on text that is not such an array. A kind not known here (a later
// version's) reads as a recorded reason that names it.
std::string findings_json(const std::vector<finding>& findings);
bool findings_from_json(std::string_view text, std::vector<finding>& findings);
