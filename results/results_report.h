// The records for other programs and for people: CSV with one line per unit, and a summary of
// units tested, passed and failed per day with the most frequent reasons.
#pragma once

#include "results/unit_record.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace results {

// RFC 4180, with the columns of the database and the times in local ISO 8601 as well. Text a
// device or a person wrote (names, serials) that starts like a spreadsheet formula is
// prefixed with ' so that opening the file never runs it.
void write_csv(const std::vector<unit_record>& records, std::ostream& out);

std::string summary_text(const std::vector<unit_record>& records);

// "YYYY-MM-DD" as local midnight in ms since 1970; empty on any other text.
std::optional<std::int64_t> local_date_ms(std::string_view date);

std::string local_time_text(std::int64_t ms);

} // namespace results
