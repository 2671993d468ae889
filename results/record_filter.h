// Which records a summary, an export or a report takes: days in local time, a station, a
// product, with or without the units replayed from recordings. The same choice as data for a
// list in memory and as SQL for a results database.
#pragma once

#include "results/record_columns.h"
#include "results/unit_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace results {

struct record_filter {
    std::int64_t since_ms = INT64_MIN, until_ms = INT64_MAX; // [since, until)
    std::optional<std::string> station;
    int vendor = -1, product = -1; // both or neither
    bool include_recordings = false;

    bool keeps(const unit_record& r) const;
    // The condition on `table`'s rows, its values appended to `values` as $n.
    std::string where_sql(std::vector<field>& values) const;
};

} // namespace results
