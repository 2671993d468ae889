/*
 * Copies a streamed row into fields typed by the column list, from which record_from builds the
 * record.
 */
#include "results/record_query.h"

namespace results {

std::optional<unit_record> record_of(const query_row& row) {
    const std::span<const column> columns = record_columns();
    std::vector<field> fields(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int at = static_cast<int>(i);
        // Asked first: integer() and text() give 0 and empty for NULL, which would pass for stored
        // values.
        if (row.null(at))
            fields[i] = std::monostate{};
        else if (columns[i].integer)
            fields[i] = row.integer(at);
        else
            fields[i] = std::string(row.text(at));
    }
    return record_from(fields);
}

} // namespace results
