/*
 * Reduces a span of unit records to the figures shown for a line. summarize_day bins the records
 * by outcome and local hour, then passes the same span to yields_of. Nothing is kept between
 * calls.
 */
#include "results/station_log.h"

#include "platform/system.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

std::string yield_figures::percent(int part, int whole) {
    if (whole == 0)
        return "\u2013";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * part / whole);
    return text;
}

yield_figures yields_of(std::span<const unit_record> records) {
    yield_figures y;
    struct latest {
        std::int64_t started_ms = 0;
        bool passed = false;
    };
    std::map<std::string, latest> units;
    for (const unit_record& r : records) {
        if (r.retest == 0) {
            ++y.first_tests;
            y.first_passed += r.passed() ? 1 : 0;
        }
        // The \x01 prefix keeps a record id used as key from meeting an equal serial.
        latest& u = units[r.unit_serial.empty() ? "\x01" + r.record_id : r.unit_serial];
        // On equal start times the later record in the span wins.
        if (r.started_ms >= u.started_ms)
            u = {r.started_ms, r.passed()};
    }
    y.units = static_cast<int>(units.size());
    for (const auto& [key, u] : units)
        y.units_passed += u.passed ? 1 : 0;
    return y;
}

station_day summarize_day(std::span<const unit_record> today) {
    station_day d;
    for (const unit_record& r : today) {
        ++d.counts[r.outcome];
        const std::tm local = platform::local_time(static_cast<std::time_t>(r.started_ms / 1000));
        if (local.tm_hour >= 0 && local.tm_hour < 24)
            ++d.per_hour[static_cast<std::size_t>(local.tm_hour)];
    }
    d.yields = yields_of(today);
    // Counting down to 1 keeps the unsigned index from wrapping; 25 records give indexes 24 to 5.
    for (std::size_t i = today.size(); i > 0 && d.last.size() < station_day::last_units; --i)
        d.last.push_back(today[i - 1]);
    return d;
}
