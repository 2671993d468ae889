/*
 * Turns findings into the JSON array that records keep and reads such an array back. One table
 * ties kinds to their names and serves both directions. findings_json writes the members in a
 * fixed order and read_finding asks for them in that same order, so the two have to change
 * together.
 */
#include "results/finding.h"

#include "common/json_reader.h"
#include "common/strings.h"

namespace {

struct kind_name {
    finding_kind kind;
    const char* name;
};

// A kind without a row here would be written as "recorded_reason" and lose its identity when read
// back.
constexpr kind_name kind_names[] = {
    {finding_kind::missing_item, "missing_item"},
    {finding_kind::chatter, "chatter"},
    {finding_kind::wheel_bounce, "wheel_bounce"},
    {finding_kind::lost_reports, "lost_reports"},
    {finding_kind::sensor_fault, "sensor_fault"},
    {finding_kind::low_report_rate, "low_report_rate"},
    {finding_kind::cpi_out_of_limits, "cpi_out_of_limits"},
    {finding_kind::no_serial, "no_serial"},
    {finding_kind::serial_refused, "serial_refused"},
    {finding_kind::plan_unusable, "plan_unusable"},
    {finding_kind::nothing_tested, "nothing_tested"},
    {finding_kind::jig_not_calibrated, "jig_not_calibrated"},
    {finding_kind::sensor_out_of_limits, "sensor_out_of_limits"},
    {finding_kind::recorded_reason, "recorded_reason"},
};

bool read_finding(json_reader& in, finding& f) {
    std::string kind;
    if (!in.eat('{') || !in.key("kind") || !in.string(kind) || !in.eat(','))
        return false;
    const auto k = finding_kind_of_name(kind);
    // Reading "new_kind" with subject "left" and detail "x" gives a recorded reason whose detail
    // is "new_kind left: x"; the subject stays set as well.
    f.kind = k ? *k : finding_kind::recorded_reason;
    // The chain stops at the first member that does not match and leaves f partly filled, which is
    // harmless as findings_from_json drops f on false.
    const bool read = in.key("subject") && in.string(f.subject) && in.eat(',') &&
                      in.key("measured") && in.number(f.measured) && in.eat(',') &&
                      in.key("limit") && in.number(f.limit) && in.eat(',') &&
                      in.key("shortest_us") && in.number(f.shortest_us) && in.eat(',') &&
                      in.key("detail") && in.string(f.detail) && in.eat('}');
    // A kind a later version added reads as a reason of its own, in its own words: a line's
    // stations share files and tables across versions.
    if (read && !k)
        f.detail = kind + (f.subject.empty() ? "" : " " + f.subject) +
                   (f.detail.empty() ? "" : ": " + f.detail);
    return read;
}

} // namespace

const char* finding_kind_name(finding_kind k) {
    for (const kind_name& n : kind_names)
        if (n.kind == k)
            return n.name;
    return "recorded_reason";
}

std::optional<finding_kind> finding_kind_of_name(std::string_view name) {
    for (const kind_name& n : kind_names)
        if (name == n.name)
            return n.kind;
    return std::nullopt;
}

std::string findings_json(const std::vector<finding>& findings) {
    std::string out = "[";
    for (const finding& f : findings) {
        // A length of 1 means that just the opening bracket is there, so the first finding gets no
        // comma before it.
        if (out.size() > 1)
            out += ',';
        out += "{\"kind\":\"";
        out += finding_kind_name(f.kind);
        out += "\",\"subject\":";
        append_json_string(out, f.subject);
        out += ",\"measured\":" + std::to_string(f.measured) +
               ",\"limit\":" + std::to_string(f.limit) +
               ",\"shortest_us\":" + std::to_string(f.shortest_us) + ",\"detail\":";
        append_json_string(out, f.detail);
        out += '}';
    }
    return out + "]";
}

// On false the vector can still hold the findings read before the bad one, so callers have to test
// the result before using it.
bool findings_from_json(std::string_view text, std::vector<finding>& findings) {
    findings.clear();
    json_reader in(text);
    return in.list([&] {
        finding f;
        if (!read_finding(in, f))
            return false;
        findings.push_back(std::move(f));
        return true;
    });
}
