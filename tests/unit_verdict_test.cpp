// The verdict on a unit from what it showed: every combination of what can stand in its way,
// against the rules the line relies on, and the jig's calibration date.
#include "features/line/unit_verdict.h"

#include <gtest/gtest.h>

namespace {

// These four findings serve both as evidence and as expected results, so a row passes only if
// judge_unit hands back a finding equal to the one it was given.
const finding chatter{finding_kind::chatter, "left", 3, 0};
const finding missing_right{finding_kind::missing_item, "right"};
const finding no_serial{finding_kind::no_serial};
// The three -1 values only fill the places before the last member, because the initializer is
// positional and the date has to land in the text.
const finding jig_late{finding_kind::jig_not_calibrated, "jig-2", -1, -1, -1, "2026-12-31"};

std::string outcome_of(const unit_verdict& v) {
    return outcome_name(v.outcome);
}

} // namespace

TEST(unit_verdict, examples) {
    struct example {
        const char* name;
        verdict_evidence e;
        const char* outcome;
        std::vector<finding> findings;
    };
    // Starts from default evidence and changes only what the row is about, so a new member of
    // verdict_evidence needs no edit to the existing rows.
    const auto with = [](auto set) {
        verdict_evidence e;
        set(e);
        return e;
    };
    const example examples[] = {
        {"everything shown", with([](auto& e) { e.tested = true; }), "PASS", {}},
        {"a fault",
         with([](auto& e) {
             e.faults = {chatter};
             e.tested = true;
         }),
         "FAIL",
         {chatter}},
        {"a fault, then Quit",
         with([](auto& e) {
             e.faults = {chatter};
             e.tested = true;
             // Quit does not soften a fault: the outcome stays FAIL, while the same ending with
             // only an item missing gives ABORTED further down.
             e.how = unit_end::by_program;
         }),
         "FAIL",
         {chatter}},
        {"an item missing",
         with([](auto& e) {
             e.missing = {missing_right};
             e.tested = true;
         }),
         "FAIL",
         {missing_right}},
        {"an item missing at Quit",
         with([](auto& e) {
             e.missing = {missing_right};
             e.tested = true;
             // The one difference from the row above, and it alone turns FAIL into ABORTED; the
             // finding stays the same.
             e.how = unit_end::by_program;
         }),
         "ABORTED",
         {missing_right}},
        {"named, nothing done",
         verdict_evidence{},
         "FAIL",
         {finding{finding_kind::nothing_tested}}},
        {"no serial on a unit that passed",
         with([](auto& e) {
             e.tested = true;
             e.serial_problem = no_serial;
         }),
         "ERROR",
         {no_serial}},
        {"the serial named before the jig",
         with([](auto& e) {
             e.missing = {missing_right};
             e.tested = true;
             e.serial_problem = no_serial;
             // With both problems present only the serial is reported: jig_late is absent from the
             // expected findings, and the missing item follows the serial.
             e.jig_problem = jig_late;
         }),
         "ERROR",
         {no_serial, missing_right}},
        {"a late jig",
         with([](auto& e) {
             e.tested = true;
             e.jig_problem = jig_late;
         }),
         "ERROR",
         {jig_late}},
        {"an EEPROM that keeps no identity",
         with([](auto& e) {
             e.identity_not_kept = true;
             e.tested = true;
         }),
         "FAIL",
         {finding{finding_kind::recorded_reason, "eeprom identity", -1, -1, -1,
                  "identity not kept"}}},
        {"a plan that cannot be used, whatever was shown",
         with([](auto& e) {
             e.plan_path = "/etc/testplan.ini";
             e.plan_error = "line 3: bad number";
             // The fault is set to show that it is dropped: an unusable plan leaves its own
             // finding as the only one.
             e.faults = {chatter};
             e.tested = true;
         }),
         "ERROR",
         {finding{finding_kind::plan_unusable, "/etc/testplan.ini", -1, -1, -1,
                  "line 3: bad number"}}},
    };
    for (const example& x : examples) {
        const unit_verdict v = judge_unit(x.e);
        EXPECT_EQ(outcome_of(v), x.outcome) << x.name;
        // Compares whole vectors, so the order and number of findings count as well as their
        // content.
        EXPECT_EQ(v.findings, x.findings) << x.name;
    }
}

// Every combination: PASS only for a unit tested with nothing against it; ERROR exactly when it
// cannot be judged; ABORTED only for a unit the program's end cut short that no fault failed;
// never a verdict without its reason.
TEST(unit_verdict, every_combination_keeps_the_rules) {
    // Each of the 7 bits switches one condition, giving 128 combinations. For example 70 is 64 + 4
    // + 2: ended by the program, tested, an item missing.
    for (int bits = 0; bits < 1 << 7; ++bits) {
        const auto has = [bits](int b) { return (bits >> b & 1) != 0; };
        // Made anew on each pass so nothing carries over. identity_not_kept is not among the bits
        // and keeps its default; the examples cover it.
        verdict_evidence e;
        if (has(0))
            e.faults = {chatter};
        if (has(1))
            e.missing = {missing_right};
        e.tested = has(2);
        if (has(3))
            e.serial_problem = no_serial;
        if (has(4))
            e.jig_problem = jig_late;
        // plan_path stays unset here, so the error text alone must be enough to make the verdict
        // ERROR.
        if (has(5))
            e.plan_error = "unreadable";
        e.how = has(6) ? unit_end::by_program : unit_end::by_operator;
        const unit_verdict v = judge_unit(e);
        // Adds the combination number to any failure below, since EXPECT checks let the loop run
        // on.
        SCOPED_TRACE(testing::Message() << "combination " << bits << ": " << outcome_of(v));

        const bool unjudgeable = has(3) || has(4) || has(5);
        const bool clean = !has(0) && !has(1) && e.tested;
        EXPECT_EQ(v.outcome == unit_outcome::pass, !unjudgeable && clean);
        EXPECT_EQ(v.outcome == unit_outcome::error, unjudgeable);
        // Checked in one direction only, as a program's end need not abort: combination 68, tested
        // with nothing against it, must still be PASS.
        if (v.outcome == unit_outcome::aborted) {
            EXPECT_TRUE(has(6));
            EXPECT_FALSE(has(0));
        }
        // Unjudgeable units are left out because ERROR outranks a fault.
        if (!unjudgeable && has(0)) {
            EXPECT_EQ(v.outcome, unit_outcome::fail) << "a fault fails the unit, Quit or not";
        }
        EXPECT_EQ(v.findings.empty(), v.outcome == unit_outcome::pass);
    }
}

// The due day itself still counts and the day after does not. A date that cannot be read is a
// problem too, reported with empty text instead of the bad value.
TEST(unit_verdict, a_jig_counts_through_its_calibration_day) {
    const struct {
        const char* jig;
        const char* due;
        const char* today;
        // The rows where the check does not apply use a due date long past or none, so a missing
        // problem there can't come from the jig being in date.
        bool measures_cpi;
        std::optional<finding> problem;
    } cases[] = {
        {"jig-2", "2027-01-03", "2027-01-03", true, std::nullopt},
        {"jig-2", "2027-01-03", "2027-01-02", true, std::nullopt},
        {"jig-2", "2027-01-03", "2027-01-04", true,
         finding{finding_kind::jig_not_calibrated, "jig-2", -1, -1, -1, "2027-01-03"}},
        {"jig-2", "next spring", "2027-01-04", true,
         finding{finding_kind::jig_not_calibrated, "jig-2", -1, -1, -1, ""}},
        {"jig-2", "2020-01-01", "2027-01-04", false, std::nullopt}, // nothing it measures
        {"", "2020-01-01", "2027-01-04", true, std::nullopt},       // no jig named
        {"jig-2", "", "2027-01-04", true, std::nullopt},            // no date kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(jig_problem(c.jig, c.due, c.today, c.measures_cpi), c.problem)
            << c.jig << " due " << c.due << " on " << c.today;
}
