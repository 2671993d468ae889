// What the report asks of a results database, the station's SQLite file and the line's
// PostgreSQL server alike: the rows of one SELECT, streamed one at a time, so that a year of a
// line (a million units) is read in one pass and never held whole in memory.
#pragma once

#include "results/record_columns.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace results {

// One row as the database gives it; the views live until the next row.
class query_row {
  public:
    virtual ~query_row() = default;
    virtual bool null(int column) const = 0;
    // 0 for NULL or text that is not a whole number.
    virtual std::int64_t integer(int column) const = 0;
    // Empty for NULL.
    virtual std::string_view text(int column) const = 0;
};

// The callback returns false to stop early; that is no error.
using row_callback = std::function<bool(const query_row&)>;

class record_query {
  public:
    virtual ~record_query() = default;
    // The table of unit records, as a FROM clause names it; every column of record_columns()
    // reads from it, a column an earlier version lacks as the upgrade would fill it.
    virtual std::string units_table() const = 0;
    virtual std::string plans_table() const = 0;
    // `sql` is one SELECT written in what SQLite and PostgreSQL share, with $1, $2, ... for
    // `values` (a value is never part of the text itself).
    virtual bool each_row(const std::string& sql, const std::vector<field>& values,
                          const row_callback& row, std::string& error) = 0;
};

// A row of every column of record_columns(), in their order, as a record; nothing when the
// row holds what no record can (a database someone else wrote to).
std::optional<unit_record> record_of(const query_row& row);

} // namespace results
