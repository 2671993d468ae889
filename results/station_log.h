// What a station's records say of the line at a glance: yields, units per hour, the last units.
// The log page shows the day; the summaries and the HTML report use the same yields.
#pragma once

#include "results/unit_record.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// First-pass yield: of the units' first tests (retest 0), the share that passed. Final yield:
// of the units (by unit serial; a record without one is a unit of its own), the share whose
// latest test passed.
struct yield_figures {
    int first_tests = 0, first_passed = 0;
    int units = 0, units_passed = 0;
    // "92.5%", or "–" when there is nothing to measure (no first test, no unit).
    std::string first_pass_text() const { return percent(first_passed, first_tests); }
    std::string final_text() const { return percent(units_passed, units); }
    bool operator==(const yield_figures&) const = default;

  private:
    static std::string percent(int part, int whole);
};

yield_figures yields_of(std::span<const unit_record> records);

struct station_day {
    static constexpr std::size_t last_units = 20;
    outcome_counts counts;
    yield_figures yields;
    std::array<int, 24> per_hour{}; // units that started in each local hour
    std::vector<unit_record> last;  // newest first
    bool operator==(const station_day&) const = default;
};

// `today` oldest first, as the results file reads them.
station_day summarize_day(std::span<const unit_record> today);
