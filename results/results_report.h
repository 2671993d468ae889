// The records for other programs and for people: CSV or JSON Lines with one line per unit, and
// a summary of units by outcome with the yields per day, product and station and the most
// frequent reasons.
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

// One JSON object per line and unit: the columns of the database, the times in local ISO 8601,
// the items and switch faults as JSON arrays.
void write_jsonl(const std::vector<unit_record>& records, std::ostream& out);

std::string summary_text(const std::vector<unit_record>& records);

// The causes units did not pass, by the kind and subject of their findings (a missing wheel
// down, left button chatter: not the figures), each counted once per unit that gave it, most
// frequent first; each with the first finding of its cause, for its title (finding_title).
std::vector<std::pair<finding, int>> ranked_findings(const std::vector<unit_record>& records);

// "046d:c077", or "unknown" without the ids.
std::string product_text(const unit_record& r);
std::string local_day_text(std::int64_t ms);

// "YYYY-MM-DD" as local midnight in ms since 1970; empty on any other text.
std::optional<std::int64_t> local_date_ms(std::string_view date);

std::string local_time_text(std::int64_t ms);

} // namespace results
