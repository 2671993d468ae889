// The report's figures: capability and run rules against answers worked out by hand, and the
// figures of generated records gathered from a real SQLite file, a real PostgreSQL server and
// memory, each against a count made the simple way (every unit's tests sorted).
#include "features/line/plan_limits.h"
#include "pg_server.h"
#include "results/capability.h"
#include "results/postgres_store.h"
#include "results/report_figures.h"
#include "results/sqlite_store.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

using namespace results;

// Works the indices from one small sample whose mean and deviation are known, so each expected
// number can be checked with a pocket calculator. The sums behind sample_stats are tested first,
// since every index below is built on them.
TEST(capability, indices_match_those_worked_by_hand) {
    sample_stats s;
    for (const double v : {1, 2, 3, 4, 5})
        s.add(v);
    // Mean 3, sample sd sqrt(2.5) = 1.58114.
    EXPECT_DOUBLE_EQ(s.mean, 3);
    // sd() divides by n - 1: the squared deviations 4 + 1 + 0 + 1 + 4 make 10, and 10 / 4 = 2.5.
    EXPECT_NEAR(s.sd(), 1.58114, 1e-5);
    struct case_ {
        value_limits limits;
        std::optional<double> cp, cpk;
    };
    // Cp is the width between the limits over 6 sd, so it needs both: 10 / 9.48683 = 1.05409. Cpk
    // is the distance from the mean to the nearer limit over 3 sd, so one limit is enough: (3 - 2)
    // / 4.74342 = 0.21082. With no limits there is neither.
    const case_ cases[] = {
        {{0.0, 6.0}, 0.63246, 0.63246},
        {{0.0, 10.0}, 1.05409, 0.63246}, // the nearer limit: 3 below the mean
        {{2.0, std::nullopt}, std::nullopt, 0.21082},
        {{std::nullopt, 4.0}, std::nullopt, 0.21082},
        {{}, std::nullopt, std::nullopt},
    };
    for (const case_& c : cases) {
        const capability_indices got = capability_of(s, c.limits);
        // Presence is asserted before the values are compared, so an index missing on one side
        // ends the test here instead of dereferencing an empty optional below.
        ASSERT_EQ(got.cp.has_value(), c.cp.has_value());
        ASSERT_EQ(got.cpk.has_value(), c.cpk.has_value());
        if (c.cp) {
            EXPECT_NEAR(*got.cp, *c.cp, 1e-5);
        }
        if (c.cpk) {
            EXPECT_NEAR(*got.cpk, *c.cpk, 1e-5);
        }
    }
    // Cg = 0.2 * 20 / (6 * 1.58114); Cgk = (0.1 * 20 - |3 - 3.2|) / (3 * 1.58114).
    const capability_indices gauge = gauge_capability_of(s, 3.2, 20);
    // For a gauge the fields cp and cpk carry Cg and Cgk: 4 / 9.48683 = 0.42164 and (2 - 0.2) /
    // 4.74342 = 0.37948.
    EXPECT_NEAR(*gauge.cp, 0.42164, 1e-5);
    EXPECT_NEAR(*gauge.cpk, 0.37948, 1e-5);
    // No spread: no index, rather than an infinite one.
    sample_stats same;
    // Two equal values give an sd of 0, which would be the divisor of every index.
    same.add(7);
    same.add(7);
    EXPECT_FALSE(capability_of(same, {0.0, 10.0}).cpk);
    EXPECT_FALSE(gauge_capability_of(same, 7, 1).cp);
}

// Splits random values over two sums at random and merges them. Partial sums must combine to what
// a single pass gives, whatever the split, including one where a side got no value.
TEST(capability, merged_sums_equal_one_pass_over_all_values) {
    std::mt19937 random(3);
    for (int round = 0; round < 50; ++round) {
        sample_stats all, a, b;
        // From 1 to 40 values. With n = 1 one of the two sides is empty and sd() has a single
        // value to work on; it must still return a number, because EXPECT_NEAR fails on NaN.
        const int n = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) {
            const double v = 1500 + static_cast<double>(random() % 200);
            all.add(v);
            (random() % 2 ? a : b).add(v);
        }
        a.merge(b);
        EXPECT_EQ(a.n, all.n);
        EXPECT_NEAR(a.mean, all.mean, 1e-9);
        EXPECT_NEAR(a.sd(), all.sd(), 1e-9);
        // Minimum and maximum are picked from the values, not computed, so they must match
        // exactly; mean and sd may differ by rounding.
        EXPECT_EQ(a.min, all.min);
        EXPECT_EQ(a.max, all.max);
    }
}

TEST(capability, marginal_is_a_pass_within_the_band_of_a_limit) {
    // 1600 ±5%: 1520 to 1680; a band of 10% of the half range (80) is 8 counts.
    const value_limits cpi{1520.0, 1680.0};
    // With one limit there is no range to take a share of. The cases fit a band of 10% of the
    // limit itself: 90 above 900, so 950 is marginal and 990, exactly on the edge, is not. A limit
    // of 0 then has a band of 0, and a value of 0 is not marginal.
    const value_limits floor{900.0, std::nullopt};
    const value_limits none_allowed{std::nullopt, 0.0};
    struct case_ {
        double v;
        const value_limits* limits;
        bool marginal;
    };
    // The edge of the band is outside it: 1525 is 5 from the limit and marginal, 1528 is exactly 8
    // away and is not. A value beyond its limit has failed, however close it is.
    const case_ cases[] = {
        {1525, &cpi, true},  {1528, &cpi, false},  {1600, &cpi, false},  {1675, &cpi, true},
        {1500, &cpi, false}, {1681, &cpi, false}, // failed: not marginal
        {950, &floor, true}, {990, &floor, false}, {899, &floor, false}, {0, &none_allowed, false},
    };
    for (const case_& c : cases)
        EXPECT_EQ(is_marginal(c.v, *c.limits, 0.1), c.marginal) << c.v;
    EXPECT_FALSE(is_marginal(1525, cpi, 0)) << "no band, nothing marginal";
}

TEST(capability, the_run_rules_flag_the_points_that_complete_a_pattern) {
    struct case_ {
        std::vector<double> values;
        std::vector<run_signal> signals;
    };
    using R = run_rule;
    // Each signal names the zero-based point that completes the pattern, not the one that starts
    // it. Eight points on one side are flagged at index 7; the ninth in the last case raises no
    // second signal. One point on the other side restarts the count, and two points beyond 2 sigma
    // suffice without a third.
    const case_ cases[] = {
        {{0.5, -0.5, 0.2, -0.1}, {}},
        {{0, 0, 3.5}, {{2, R::beyond_3_sigma}}},
        {{0, 0, -3.1}, {{2, R::beyond_3_sigma}}},
        {{2.5, 0, 2.2}, {{2, R::two_of_three_beyond_2_sigma}}},
        {{2.5, 0, -2.2}, {}},   // on opposite sides
        {{2.5, 0, 0, 2.2}, {}}, // four points apart
        {{-2.1, -2.4}, {{1, R::two_of_three_beyond_2_sigma}}},
        {{1, 1, 1, 1, 1, 1, 1, 1}, {{7, R::eight_on_one_side}}},
        {{1, 1, 1, 1, 1, 1, 1, -1, 1}, {}},
        {{-0.5, -0.5, -0.5, -0.5, -0.5, -0.5, -0.5, -0.5, -0.5}, {{7, R::eight_on_one_side}}},
    };
    for (const case_& c : cases) {
        // A centre of 0 and a sigma of 1 at every point let the values above be read directly as
        // multiples of sigma.
        const std::vector<double> sigma(c.values.size(), 1.0);
        EXPECT_EQ(run_signals(c.values, 0, sigma), c.signals) << ::testing::PrintToString(c.values);
    }
}

// Generated records: stations, products, retests at other stations, failures with findings,
// CPIs measured on a jig, gauge studies, old records without findings.
std::vector<unit_record> generated_records(unsigned seed, int count) {
    // The standard fixes the output of mt19937 for a given seed, so a failing seed gives the same
    // records again on any platform.
    std::mt19937 random(seed);
    // The plus-minus sign is written as its two UTF-8 bytes, and the literal is split after them:
    // a hex escape takes every hex digit that follows, so \xB15 would be read as one escape.
    const std::string plan = "[mouse]\nbuttons = left\nmin_report_rate = 900\ncpi = 1600 "
                             "\xC2\xB1"
                             "5%\ntravel_mm = 100\nacceleration_max = 2%\njitter_max = 15 um\n"
                             "[faults]\nchatter_allowed = 1\n";
    std::vector<unit_record> out;
    std::map<std::string, int> tests_of;
    std::int64_t at = 1'765'000'000'000;
    for (int n = 0; n < count; ++n) {
        unit_record r;
        // Time never runs backwards, so records come out in test order, which the retest numbers
        // below rely on. A step of 0 is possible, so two tests can share a start time. 600 records
        // at about 25 minutes each spread over some ten days.
        at += static_cast<std::int64_t>(random() % 3'000'000); // up to 50 minutes apart
        r.started_ms = at;
        r.ended_ms = at + 20'000;
        r.station = "S" + std::to_string(random() % 3);
        r.record_id = new_record_id(r.station, r.started_ms);
        r.vendor = 0x1d57;
        r.product = 0xfa60 + static_cast<int>(random() % 2);
        // Serials come from a pool of about half the count, 301 for 600 records, so many units are
        // tested more than once, often at another station. One in ten has no serial. The + 1 keeps
        // the divisor above zero for a count of 1.
        r.unit_serial = random() % 10 == 0 ? "" : "SN" + std::to_string(random() % (count / 2 + 1));
        r.figures.peak_rate = 880 + static_cast<int>(random() % 200);
        r.figures.button_chatter = random() % 8 == 0 ? 2 : 0;
        const int cpi = 1500 + static_cast<int>(random() % 200);
        // The item passes within 1600 ±5%, 1520 to 1680, while values run from 1500 to 1699, so
        // both results occur.
        r.items = {{"left", true, 1, 1}, {"cpi", cpi >= 1520 && cpi <= 1680, cpi, 1600}};
        r.plan = "testplan.ini";
        r.plan_checksum = std::string(64, 'c');
        r.plan_text = plan;
        // Four kinds in six pass, one fails with a finding and one fails with reasons only. The
        // outcome is drawn independently of the CPI item above, so a passed record may hold a
        // failed item; the counts go by the outcome.
        const int kind = static_cast<int>(random() % 6);
        r.outcome = kind < 4 ? unit_outcome::pass : unit_outcome::fail;
        if (kind == 4)
            r.findings = {{finding_kind::missing_item, random() % 2 ? "wheel up" : "left", 0, 1}};
        if (kind == 5)
            r.reasons = "an earlier version's words"; // read back as a recorded reason
        if (random() % 7 == 0)
            r.marginal = {"cpi"};
        // The sensor along the jig, in the hundredths records keep; some units measured none.
        if (random() % 5 != 0) {
            // Steps of 0.01 from -2.50 to 2.50 against a plan limit of 2%, and below from 0 to
            // 20.00 um against 15, so values fall on both sides of the limits.
            r.sensor.acceleration_percent = static_cast<int>(random() % 501) / 100.0 - 2.5;
            r.sensor.jitter_um = static_cast<int>(random() % 2001) / 100.0;
            r.sensor.rate_hz = 1000;
            r.sensor.stamps = "the kernel's";
        }
        // The serial is replaced before the retest number is given. Otherwise a study would use up
        // a number of an ordinary unit, whose first real test would then start at 1.
        if (random() % 25 == 0) {
            r.purpose = "gauge study";
            r.jig = "JIG-" + std::to_string(random() % 2);
            r.unit_serial = "REF-1";
        }
        // Numbered as the station numbers its own tests.
        r.retest = r.unit_serial.empty() ? 0 : tests_of[r.unit_serial]++;
        out.push_back(r);
    }
    return out;
}

// The counts worked out the simple way: each unit's tests sorted, the latest found.
struct simple_counts {
    // A unit belongs to the station of its latest test: tested at S0 and then at S2, it counts
    // once, for S2.
    std::map<std::string, int> units_per_station, passed_per_station;
    int tests = 0, first_tests = 0, first_passed = 0, units = 0, units_passed = 0, retests = 0;
};

simple_counts count_simply(const std::vector<unit_record>& records) {
    simple_counts c;
    std::map<std::string, std::vector<const unit_record*>> units;
    for (const unit_record& r : records) {
        // Gauge studies measure the jig, not production, so they enter none of these counts.
        if (!r.purpose.empty())
            continue;
        ++c.tests;
        c.first_tests += r.retest == 0 ? 1 : 0;
        c.first_passed += r.retest == 0 && r.passed() ? 1 : 0;
        c.retests += r.retest > 0 ? 1 : 0;
        // A record without a serial becomes a unit of its own, keyed by its record ID; otherwise
        // all of them would merge into one unit with an empty name. The pointers stay valid
        // because records is not changed while they are in use.
        units[r.unit_serial.empty() ? "#" + r.record_id : r.unit_serial].push_back(&r);
    }
    for (auto& [serial, tests] : units) {
        // Start time decides, and the retest number breaks a tie between tests started in the same
        // millisecond.
        std::sort(tests.begin(), tests.end(), [](const auto* a, const auto* b) {
            return std::pair(a->started_ms, a->retest) < std::pair(b->started_ms, b->retest);
        });
        const unit_record& latest = *tests.back();
        ++c.units;
        c.units_passed += latest.passed() ? 1 : 0;
        ++c.units_per_station[latest.station];
        // Adding 0 still creates the entry, so expect_counts can call at() for a station where no
        // unit passed.
        c.passed_per_station[latest.station] += latest.passed() ? 1 : 0;
    }
    return c;
}

void expect_counts(const report_figures& f, const simple_counts& c, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(f.total.counts.total(), c.tests);
    EXPECT_EQ(f.total.first_tests, c.first_tests);
    EXPECT_EQ(f.total.first_passed, c.first_passed);
    EXPECT_EQ(f.total.units, c.units);
    EXPECT_EQ(f.total.units_passed, c.units_passed);
    EXPECT_EQ(f.total.retests, c.retests);
    for (const auto& [station, n] : c.units_per_station) {
        ASSERT_TRUE(f.per_station.contains(station)) << station;
        EXPECT_EQ(f.per_station.at(station).units, n) << station;
        EXPECT_EQ(f.per_station.at(station).units_passed, c.passed_per_station.at(station))
            << station;
    }
    // Every group adds up to the whole: each test and each unit is counted once.
    int day_tests = 0, day_units = 0, hour_units = 0, product_units = 0;
    for (const auto& [day, g] : f.per_day) {
        day_tests += g.counts.total();
        day_units += g.units;
    }
    for (const group_counts& g : f.per_hour)
        hour_units += g.units;
    for (const auto& [p, g] : f.per_product)
        product_units += g.units;
    EXPECT_EQ(day_tests, c.tests);
    EXPECT_EQ(day_units, c.units);
    EXPECT_EQ(hour_units, c.units);
    EXPECT_EQ(product_units, c.units);
}

void expect_same(const report_figures& a, const report_figures& b, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(a.total, b.total);
    EXPECT_EQ(a.per_day, b.per_day);
    EXPECT_EQ(a.per_hour, b.per_hour);
    EXPECT_EQ(a.per_station, b.per_station);
    EXPECT_EQ(a.per_product, b.per_product);
    EXPECT_EQ(a.causes, b.causes);
    EXPECT_EQ(a.marginal_items, b.marginal_items);
    EXPECT_EQ(a.retested_units, b.retested_units);
    EXPECT_EQ(a.peak_rates, b.peak_rates);
    EXPECT_EQ(a.chatter, b.chatter);
    // The sizes are asserted first because the loop uses one index for both lists. Means may
    // differ in the last digits, since the sources may add the values in different orders; counts,
    // histograms and signals must be equal.
    ASSERT_EQ(a.capability.size(), b.capability.size());
    for (std::size_t i = 0; i < a.capability.size(); ++i) {
        EXPECT_EQ(a.capability[i].all.n, b.capability[i].all.n);
        EXPECT_NEAR(a.capability[i].all.mean, b.capability[i].all.mean, 1e-9);
        EXPECT_EQ(a.capability[i].histogram, b.capability[i].histogram);
        EXPECT_EQ(a.capability[i].signals, b.capability[i].signals);
    }
    ASSERT_EQ(a.gauge.size(), b.gauge.size());
    for (std::size_t i = 0; i < a.gauge.size(); ++i)
        EXPECT_EQ(a.gauge[i].cpi.n, b.gauge[i].cpi.n);
    ASSERT_EQ(a.latest.size(), b.latest.size());
    for (std::size_t i = 0; i < a.latest.size(); ++i)
        EXPECT_EQ(a.latest[i].record_id, b.latest[i].record_id);
}

// Shared by the tests below, so every source is asked for the same limits and the same number of
// latest records.
report_request request_with_limits() {
    report_request r;
    r.limits = limits_of_plan_text;
    r.latest = 50;
    return r;
}

TEST(report_figures, the_file_the_server_and_memory_give_the_figures_counted_simply) {
    pg_server server;
    ASSERT_EQ(server.failure(), "");
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<unit_record> records = generated_records(seed, 600);
        // Declared before the stores and so destroyed after them: the database is closed before
        // its folder goes.
        temp_folder folder;
        std::string error;
        auto file = sqlite_store::open(folder.file("results.db"), error);
        ASSERT_NE(file, nullptr) << error;
        auto line = postgres_store::connect(server.url(), error);
        ASSERT_NE(line, nullptr) << error;
        for (const unit_record& r : records) {
            ASSERT_TRUE(file->insert(r, false, error)) << error;
            // Numbered as the station numbered it: the server renumbers only what it is sent
            // of a serial, and sees the same order.
            ASSERT_TRUE(line->insert(r, error)) << error;
        }
        const report_request request = request_with_limits();
        report_figures from_file, from_server;
        ASSERT_TRUE(gather_report(*file, request, from_file, error)) << error;
        ASSERT_TRUE(gather_report(*line, request, from_server, error)) << error;
        const report_figures in_memory = report_of(records, request);
        // The figures from memory are checked against the simple count and then serve as the
        // yardstick for the file and the server, which ties all three to the same count.
        expect_counts(in_memory, count_simply(records), "memory");
        expect_same(from_file, in_memory, "the station's file");
        expect_same(from_server, in_memory, "the line's server");
        // Two empty lists would also compare equal in expect_same, so the lists must be shown to
        // hold something.
        EXPECT_FALSE(in_memory.capability.empty());
        // The sensor's figures, product by product, as the records hold them.
        for (const measured_value v : {measured_value::acceleration, measured_value::jitter}) {
            std::map<std::string, std::pair<std::int64_t, double>> simple; // n, sum
            for (const unit_record& r : records) {
                const auto x = v == measured_value::acceleration ? r.sensor.acceleration_percent
                                                                 : r.sensor.jitter_um;
                if (r.purpose.empty() && x) {
                    auto& [n, sum] = simple[product_text(r.vendor, r.product)];
                    ++n;
                    sum += *x;
                }
            }
            for (const value_capability& c : in_memory.capability)
                if (c.value == v) {
                    SCOPED_TRACE(measured_value_name(v) + std::string(" ") + c.product);
                    ASSERT_TRUE(simple.contains(c.product));
                    EXPECT_EQ(c.all.n, simple[c.product].first);
                    EXPECT_NEAR(c.all.mean, simple[c.product].second / c.all.n, 1e-9);
                    // Each product found is struck off. A second entry for it would fail the check
                    // above, and a product without any entry is left over and fails the check
                    // after the loop.
                    simple.erase(c.product);
                }
            EXPECT_TRUE(simple.empty()) << measured_value_name(v);
        }
        EXPECT_FALSE(in_memory.gauge.empty());
        EXPECT_FALSE(in_memory.causes.empty());

        // A filter as SQL keeps what it keeps in memory.
        report_request one_station = request;
        one_station.filter.station = "S1";
        // Starts a third of the way in, at record 200 of 600. Records keep their retest numbers,
        // so a unit whose first test lies before this time has only retests among those kept and
        // adds nothing to first_tests.
        one_station.filter.since_ms = records[records.size() / 3].started_ms;
        std::vector<unit_record> kept;
        for (const unit_record& r : records)
            if (one_station.filter.keeps(r))
                kept.push_back(r);
        // from_file and from_server still hold the unfiltered figures, so gathering must replace
        // them rather than add to them.
        ASSERT_TRUE(gather_report(*file, one_station, from_file, error)) << error;
        ASSERT_TRUE(gather_report(*line, one_station, from_server, error)) << error;
        expect_counts(from_file, count_simply(kept), "filtered file");
        expect_same(from_server, from_file, "filtered server");
        // The server's own table is shared: clear it for the next round.
        ASSERT_EQ(std::system(
                      ("psql -X -q -d '" + server.url() + "' -c 'TRUNCATE testap_units' >/dev/null")
                          .c_str()),
                  0);
    }
}

// A drifting station mean is flagged before any unit fails: the last days' CPI creep up.
TEST(report_figures, a_drifting_cpi_is_flagged_by_the_run_rules_while_units_pass) {
    // A count of 0 gives an empty list, so only the records made below are in the report.
    std::vector<unit_record> records = generated_records(9, 0);
    const std::string plan = "[mouse]\ncpi = 1600 \xC2\xB1"
                             "10%\ntravel_mm = 100\n";
    std::mt19937 random(4);
    for (int day = 0; day < 20; ++day)
        for (int n = 0; n < 10; ++n) {
            unit_record r;
            r.station = "S1";
            // Ten tests a minute apart on each of twenty days. The LL makes the product 64 bits
            // wide; as an int it would overflow from day 25.
            r.started_ms = 1'765'000'000'000 + day * 86'400'000LL + n * 60'000;
            r.record_id = new_record_id(r.station, r.started_ms);
            r.vendor = 1;
            r.product = 2;
            // Steady for ten days, then 15 counts higher: well inside 1440-1760.
            const int cpi = 1590 + static_cast<int>(random() % 21) + (day >= 10 ? 15 : 0);
            // Always a pass: the values run from 1590 to 1610 at first and from 1605 to 1625 after
            // the step, far from either limit.
            r.items = {{"cpi", true, cpi, 1600}};
            r.outcome = unit_outcome::pass;
            r.plan_checksum = std::string(64, 'd');
            r.plan_text = plan;
            records.push_back(r);
        }
    const report_figures f = report_of(records, request_with_limits());
    const auto cpi = std::find_if(f.capability.begin(), f.capability.end(),
                                  [](const auto& c) { return c.value == measured_value::cpi; });
    ASSERT_NE(cpi, f.capability.end());
    const value_capability& c = *cpi;
    // All 200 values enter the sums, while the run has one point for each of the 20 days.
    EXPECT_EQ(c.all.n, 200);
    EXPECT_EQ(c.run.size(), 20u);
    EXPECT_FALSE(c.signals.empty()) << "the step went unflagged";
    // Eight points on one side cannot be complete before index 7, the eighth day. An earlier
    // signal would have to come from a shorter pattern, which the small scatter of the steady days
    // must not produce.
    for (const run_signal& s : c.signals)
        EXPECT_GE(s.point, 7u) << "a steady day was flagged";
    EXPECT_EQ(f.total.counts[unit_outcome::pass], 200);
}

} // namespace
