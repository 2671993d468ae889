// The columns of a unit record in every results database, in one table, so that SQLite,
// PostgreSQL and the CSV export keep the same fields in the same order.
#pragma once

#include "results/unit_record.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace results {

// A field's value: integers and text; an absent integer (-1 in the record) is NULL.
using field = std::variant<std::monostate, std::int64_t, std::string>;

struct column {
    const char* name;
    bool integer;
    field (*get)(const unit_record& r);
    // False when the value cannot be the field's (a database someone else wrote to).
    bool (*set)(unit_record& r, const field& value);
};

std::span<const column> record_columns();

std::vector<field> fields_of(const unit_record& r);
std::optional<unit_record> record_from(std::span<const field> fields);

// "record_id, station, ...".
std::string column_list();

} // namespace results
