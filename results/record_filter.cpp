#include "results/record_filter.h"

namespace results {

bool record_filter::keeps(const unit_record& r) const {
    return r.started_ms >= since_ms && r.started_ms < until_ms &&
           (!station || r.station == *station) && (vendor < 0 || r.vendor == vendor) &&
           (product < 0 || r.product == product) && (include_recordings || !r.from_recording());
}

std::string record_filter::where_sql(std::vector<field>& values) const {
    const auto mark = [&](field v) {
        values.push_back(std::move(v));
        return "$" + std::to_string(values.size());
    };
    // Only the bounds given: a condition over every row would have SQLite read the file in
    // the order of the time index, a seek per row.
    std::string sql = "1 = 1";
    if (since_ms != INT64_MIN)
        sql += " AND started_ms >= " + mark(since_ms);
    if (until_ms != INT64_MAX)
        sql += " AND started_ms < " + mark(until_ms);
    if (station)
        sql += " AND station = " + mark(*station);
    if (vendor >= 0 && product >= 0)
        sql += " AND vendor = " + mark(std::int64_t{vendor}) +
               " AND product = " + mark(std::int64_t{product});
    if (!include_recordings)
        sql += " AND COALESCE(source, '') = ''";
    return sql;
}

} // namespace results
