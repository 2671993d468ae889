/*
 * Turns a unit record into a flat row of fields and back, by way of one static table that pairs a
 * column's name with a getter and a setter. Going out, the getters run in table order; coming in,
 * the setters run in that same order on a fresh record, and the first one to refuse its value
 * rejects the whole row. A field carries no name, so its position alone ties it to its column, and
 * rows to be read have to be selected in the order of the column list. The rest reconciles rows of
 * earlier versions, where an outcome or the findings may be absent.
 */
#include "results/record_columns.h"

namespace results {

namespace {

// Any negative number becomes NULL, not just -1, so a -5 in the record comes back from the
// database as -1.
field optional_int(int v) {
    return v < 0 ? field{} : field{std::int64_t{v}};
}

// Text is refused in either mode, and `out` keeps its value on refusal. NULL is accepted when
// nullable and read as -1, the mirror of optional_int; otherwise it is refused.
bool read_int(const field& f, int& out, bool nullable) {
    if (std::holds_alternative<std::monostate>(f) && nullable) {
        out = -1;
        return true;
    }
    const auto* v = std::get_if<std::int64_t>(&f);
    // A nullable column also takes a stored -1; the others start at 0. The upper bound is tested
    // before the cast, so 2147483648 is refused instead of being narrowed to another number.
    if (!v || *v < (nullable ? -1 : 0) || *v > INT32_MAX)
        return false;
    out = static_cast<int>(*v);
    return true;
}

// NULL is refused here, while negative numbers pass: a column that cannot be negative has to check
// that itself, as lost_reports does.
bool read_int64(const field& f, std::int64_t& out) {
    const auto* v = std::get_if<std::int64_t>(&f);
    if (v)
        out = *v;
    return v != nullptr;
}

// NULL reads as empty text, so the two cannot be told apart once in the record. An integer is
// refused.
bool read_text(const field& f, std::string& out) {
    if (std::holds_alternative<std::monostate>(f)) {
        out.clear();
        return true;
    }
    const auto* v = std::get_if<std::string>(&f);
    if (v)
        out = *v;
    return v != nullptr;
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of `column`.
// `member` is pasted after `r.`, so a nested one such as figures.peak_rate works too.
#define TEXT_COLUMN(col, member)                                                                   \
    column {                                                                                       \
        col, false, [](const unit_record& r) { return field{r.member}; },                          \
            [](unit_record& r, const field& f) { return read_text(f, r.member); }                  \
    }
// With nullable false a negative number is written as it stands, but read_int refuses it on the
// way back, so such members have to stay at 0 or above.
#define INT_COLUMN(col, member, nullable)                                                          \
    column {                                                                                       \
        col, true,                                                                                 \
            [](const unit_record& r) {                                                             \
                return nullable ? optional_int(r.member) : field{std::int64_t{r.member}};          \
            },                                                                                     \
            [](unit_record& r, const field& f) { return read_int(f, r.member, nullable); }         \
    }

// The order here is the order of the fields in a row, in the column list and in the exports. Some
// code finds a column by its name: "passed" and "outcome" below, and the JSON columns in the JSON
// Lines export, so a renamed column has to be changed there as well.
const column columns[] = {
    TEXT_COLUMN("record_id", record_id),
    TEXT_COLUMN("station", station),
    {"started_ms", true, [](const unit_record& r) { return field{r.started_ms}; },
     [](unit_record& r, const field& f) { return read_int64(f, r.started_ms); }},
    {"ended_ms", true, [](const unit_record& r) { return field{r.ended_ms}; },
     [](unit_record& r, const field& f) { return read_int64(f, r.ended_ms); }},
    TEXT_COLUMN("bus", bus),
    INT_COLUMN("vendor", vendor, true),
    INT_COLUMN("product", product, true),
    TEXT_COLUMN("name", name),
    TEXT_COLUMN("serial", serial),
    INT_COLUMN("maker_identity", maker_identity, true),
    INT_COLUMN("firmware", firmware, true),
    {"items", false, [](const unit_record& r) { return field{items_json(r.items)}; },
     [](unit_record& r, const field& f) {
         std::string text;
         return read_text(f, text) && items_from_json(text, r.items);
     }},
    INT_COLUMN("peak_rate", figures.peak_rate, false),
    INT_COLUMN("median_rate", figures.median_rate, false),
    INT_COLUMN(button_at(0).presses_column, figures.presses[0], false),
    INT_COLUMN(button_at(1).presses_column, figures.presses[1], false),
    INT_COLUMN(button_at(2).presses_column, figures.presses[2], false),
    INT_COLUMN(button_at(3).presses_column, figures.presses[3], false),
    INT_COLUMN(button_at(4).presses_column, figures.presses[4], false),
    INT_COLUMN("wheel_up", figures.wheel_up, false),
    INT_COLUMN("wheel_down", figures.wheel_down, false),
    INT_COLUMN("tilt_left", figures.tilt_left, false),
    INT_COLUMN("tilt_right", figures.tilt_right, false),
    INT_COLUMN("button_chatter", figures.button_chatter, false),
    INT_COLUMN("key_chatter", figures.key_chatter, false),
    INT_COLUMN("wheel_bounces", figures.wheel_bounces, false),
    {"lost_reports", true,
     [](const unit_record& r) { return field{static_cast<std::int64_t>(r.figures.lost)}; },
     [](unit_record& r, const field& f) {
         std::int64_t v = 0;
         // The count is unsigned in the record and signed in the database. Without this test a
         // stored -1 would turn into 18446744073709551615 lost reports.
         if (!read_int64(f, v) || v < 0)
             return false;
         r.figures.lost = static_cast<std::uint64_t>(v);
         return true;
     }},
    INT_COLUMN("keys_pressed", figures.keys_pressed, false),
    // Kept beside the outcome for what reads files of earlier versions: 1 for PASS only.
    {"passed", true, [](const unit_record& r) { return field{std::int64_t{r.passed() ? 1 : 0}}; },
     [](unit_record&, const field& f) {
         // Checked but not stored: the outcome column sets the result. A NULL or a 2 here still
         // rejects the row.
         std::int64_t v = 0;
         return read_int64(f, v) && (v == 0 || v == 1);
     }},
    TEXT_COLUMN("reasons", reasons),
    {"outcome", false,
     [](const unit_record& r) { return field{std::string(outcome_name(r.outcome))}; },
     [](unit_record& r, const field& f) {
         std::string text;
         // Text that names no outcome rejects the row, and so does a field that is not text.
         // record_from has already replaced a NULL through outcome_or_passed.
         const auto o = read_text(f, text) ? outcome_of_name(text) : std::nullopt;
         if (o)
             r.outcome = *o;
         return o.has_value();
     }},
    TEXT_COLUMN("plan", plan),
    TEXT_COLUMN("plan_checksum", plan_checksum),
    TEXT_COLUMN("source", source),
    TEXT_COLUMN("program_version", program_version),
    TEXT_COLUMN("unit_serial", unit_serial),
    TEXT_COLUMN("operator_name", operator_name),
    TEXT_COLUMN("work_order", work_order),
    // NULL where a station of an earlier version wrote the row into a newer file: no retest.
    {"retest", true, [](const unit_record& r) { return field{std::int64_t{r.retest}}; },
     [](unit_record& r, const field& f) {
         if (std::holds_alternative<std::monostate>(f)) {
             r.retest = 0;
             return true;
         }
         return read_int(f, r.retest, false);
     }},
    TEXT_COLUMN("previous_outcome", previous_outcome),
    {"switch_faults", false,
     [](const unit_record& r) { return field{switch_faults_json(r.switch_faults)}; },
     [](unit_record& r, const field& f) {
         std::string text;
         // The comma expression empties the list and yields true, so NULL, which read_text turned
         // into empty text, counts as no faults and never reaches the JSON parser.
         return read_text(f, text) &&
                (text.empty() ? (r.switch_faults.clear(), true)
                              : switch_faults_from_json(text, r.switch_faults));
     }},
    // Written by this version; a record of an earlier one leaves it NULL.
    {"findings", false, [](const unit_record& r) { return field{findings_json(r.findings)}; },
     [](unit_record& r, const field& f) {
         std::string text;
         return read_text(f, text) &&
                (text.empty() ? (r.findings.clear(), true) : findings_from_json(text, r.findings));
     }},
    TEXT_COLUMN("jig", jig),
    TEXT_COLUMN("jig_calibration_due", jig_calibration_due),
    // NULL in a record of an earlier version: nothing marginal.
    {"marginal", false, [](const unit_record& r) { return field{names_json(r.marginal)}; },
     [](unit_record& r, const field& f) {
         std::string text;
         return read_text(f, text) &&
                (text.empty() ? (r.marginal.clear(), true) : names_from_json(text, r.marginal));
     }},
    TEXT_COLUMN("purpose", purpose),
    // NULL in a record of an earlier version, and where nothing of the sensor was measured.
    {"sensor", false,
     [](const unit_record& r) { return r.sensor.empty() ? field{} : field{sensor_json(r.sensor)}; },
     [](unit_record& r, const field& f) {
         std::string text;
         // The getter writes NULL for an empty sensor, which arrives here as empty text and goes
         // straight to the parser, so sensor_from_json has to accept that.
         return read_text(f, text) && sensor_from_json(text, r.sensor);
     }},
};

#undef TEXT_COLUMN
#undef INT_COLUMN

// A row the first version wrote into a newer file has no outcome: it passed or it failed.
const field& outcome_or_passed(std::span<const field> fields, std::size_t outcome_at) {
    // Static because the function returns a reference, which would dangle if it pointed at a
    // local.
    static const field pass{std::string("PASS")}, fail{std::string("FAIL")};
    if (!std::holds_alternative<std::monostate>(fields[outcome_at]))
        return fields[outcome_at];
    for (std::size_t i = 0; i < std::size(columns); ++i)
        if (std::string_view(columns[i].name) == "passed") {
            const auto* v = std::get_if<std::int64_t>(&fields[i]);
            // In record_from the setter of "passed" has already run, as that column stands before
            // "outcome", so the value is 0 or 1 by now: 1 gives PASS, 0 gives FAIL.
            return v && *v == 1 ? pass : fail;
        }
    return fields[outcome_at];
}

} // namespace

// The span views the static table, so it stays valid as long as the program runs.
std::span<const column> record_columns() {
    return columns;
}

std::vector<field> fields_of(const unit_record& r) {
    std::vector<field> out;
    out.reserve(std::size(columns));
    for (const column& c : columns)
        out.push_back(c.get(r));
    return out;
}

// Gives a complete record or none: a row with a field too many or too few is refused before any
// setter runs, which also keeps the indexing of the table within bounds.
std::optional<unit_record> record_from(std::span<const field> fields) {
    if (fields.size() != std::size(columns))
        return std::nullopt;
    unit_record r;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The one column whose value may come from another, so its setter alone gets a substitute
        // field.
        const bool outcome = std::string_view(columns[i].name) == "outcome";
        if (!columns[i].set(r, outcome ? outcome_or_passed(fields, i) : fields[i]))
            return std::nullopt;
    }
    // A record with reasons but no findings gets a single finding that holds the whole reasons
    // text, so code that reads findings still sees why the unit failed. This has to wait until the
    // loop is done: the findings column comes after reasons, and its setter would clear the list
    // again.
    if (r.findings.empty() && !r.reasons.empty())
        r.findings.push_back({finding_kind::recorded_reason, "", -1, -1, -1, r.reasons});
    return r;
}

std::string column_list() {
    std::string out;
    for (const column& c : columns)
        out += (out.empty() ? "" : ", ") + std::string(c.name);
    return out;
}

} // namespace results
