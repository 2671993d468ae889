// The records for other programs and for people: CSV or JSON Lines with one line per unit, and
// a summary of units by outcome with the yields per day, product and station and the most
// frequent reasons.
#pragma once

#include "results/report_figures.h"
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
// The same a line at a time, for records streamed from a database.
void write_csv_header(std::ostream& out);
void write_csv_line(const unit_record& r, std::ostream& out);

// One JSON object per line and unit: the columns of the database, the times in local ISO 8601,
// the items and switch faults as JSON arrays.
void write_jsonl(const std::vector<unit_record>& records, std::ostream& out);
void write_jsonl_line(const unit_record& r, std::ostream& out);

// The yields per day, product and station, the causes units did not pass (by the kind and
// subject of their findings, each counted once per unit), the capability figures and the
// gauge studies, as plain text.
std::string summary_text(const report_figures& figures);
// The same from records in memory, oldest first.
std::string summary_text(const std::vector<unit_record>& records);

// "046d:c077", or "unknown" without the ids.
std::string product_text(const unit_record& r);
std::string local_day_text(std::int64_t ms);

// "YYYY-MM-DD" as local midnight in ms since 1970; empty on any other text.
std::optional<std::int64_t> local_date_ms(std::string_view date);

std::string local_time_text(std::int64_t ms);

} // namespace results
