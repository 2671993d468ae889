/*
 * Turns the nested parts of a unit record into compact JSON text and back, and makes record ids
 * and the names of buses and outcomes. The readers ask for keys in the same order the writers emit
 * them, so a change on one side needs its match on the other. The sensor decimals go through one
 * table that both directions walk. A reader stops with false at the first mismatch, and its output
 * may then be partly filled.
 */
#include "results/unit_record.h"

#include "common/json_reader.h"
#include "common/strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

bool read_items(json_reader& in, std::vector<item_result>& items) {
    items.clear();
    return in.list([&] {
        item_result r;
        if (!in.eat('{') || !in.key("item") || !in.string(r.item) || !in.eat(',') ||
            !in.key("passed") || !in.boolean(r.passed))
            return false;
        // A comma here commits the item to both figures, so measured without limit is refused.
        // With no comma, r keeps its initial values.
        if (in.eat(',') && !(in.key("measured") && in.number(r.measured) && in.eat(',') &&
                             in.key("limit") && in.number(r.limit)))
            return false;
        items.push_back(std::move(r));
        return in.eat('}');
    });
}

bool read_switch_faults(json_reader& in, std::vector<switch_fault>& faults) {
    faults.clear();
    return in.list([&] {
        switch_fault f;
        std::int64_t count = 0;
        // The count is read into 64 bits so that its range can be checked before narrowing:
        // 2147483648 is refused, not wrapped.
        if (!in.eat('{') || !in.key("switch") || !in.string(f.name) || !in.eat(',') ||
            !in.key("count") || !in.number(count) || count < 0 || count > INT32_MAX ||
            !in.eat(',') || !in.key("intervals_us") || !in.eat('['))
            return false;
        f.count = static_cast<int>(count);
        // An empty array closes at once. Otherwise a number must follow each comma, so "[12,]"
        // fails.
        if (!in.eat(']')) {
            do {
                std::int64_t us = 0;
                if (!in.number(us) || us < 0 || us > UINT32_MAX)
                    return false;
                f.intervals_us.push_back(static_cast<std::uint32_t>(us));
            } while (in.eat(','));
            if (!in.eat(']'))
                return false;
        }
        faults.push_back(std::move(f));
        return in.eat('}');
    });
}

// Ties a JSON key to the member it fills and the decimals it is written with. Adding, removing or
// moving a row changes the text the reader accepts, so texts stored before such a change would no
// longer parse.
struct decimal_field {
    const char* key;
    std::optional<double> sensor_record::*member;
    kept_places places;
};

// The figures a plan limits first: the line's report reads only the start of the text.
constexpr decimal_field decimal_fields[] = {
    {"acceleration_percent", &sensor_record::acceleration_percent, kept_places::percent},
    {"jitter_um", &sensor_record::jitter_um, kept_places::micrometres},
    {"slow_m_per_s", &sensor_record::slow_m_per_s, kept_places::speed},
    {"fast_m_per_s", &sensor_record::fast_m_per_s, kept_places::speed},
    {"rate_hz", &sensor_record::rate_hz, kept_places::hertz},
    {"rate_uncertainty_hz", &sensor_record::rate_uncertainty_hz, kept_places::uncertainty},
};

// The enumerator's value is the number of digits after the point. to_chars ignores the locale, so
// the separator stays a dot, as JSON requires.
void append_decimal(std::string& out, double v, kept_places places) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed,
                                 static_cast<int>(places));
    out.append(text, r.ptr);
}

// Leaves v untouched when the key, the number or the int range does not fit.
bool read_int_field(json_reader& in, const char* key, int& v) {
    std::int64_t n = 0;
    if (!in.key(key) || !in.number(n) || n < INT32_MIN || n > INT32_MAX)
        return false;
    v = static_cast<int>(n);
    return true;
}

} // namespace

// Rounds by scaling, halves away from zero. With two places the scale is 100, so 3.14159 becomes
// 314.159, then 314, then 3.14.
double kept(double v, kept_places places) {
    const double scale = std::pow(10.0, static_cast<int>(places));
    return std::round(v * scale) / scale;
}

// An empty record gives empty text, not "{}", and sensor_from_json turns that back into a default
// record.
std::string sensor_json(const sensor_record& s) {
    if (s.empty())
        return "";
    std::string out = "{";
    for (const decimal_field& f : decimal_fields) {
        out += '"';
        out += f.key;
        out += "\":";
        // A missing figure is written as null because the reader expects each key of the table to
        // be present.
        if (const std::optional<double>& v = s.*f.member)
            append_decimal(out, *v, f.places);
        else
            out += "null";
        out += ',';
    }
    out += "\"pinned_at\":" + std::to_string(s.pinned_at) +
           ",\"pinned_reports\":" + std::to_string(s.pinned_reports) + ",\"stamps\":";
    append_json_string(out, s.stamps);
    out += ",\"stamp_resolution_us\":";
    append_decimal(out, s.stamp_resolution_us, kept_places::uncertainty);
    out += ",\"rate_withheld\":";
    append_json_string(out, s.rate_withheld);
    return out + "}";
}

bool sensor_from_json(std::string_view text, sensor_record& s) {
    // Reset first, so figures from an earlier use of s cannot survive into this result.
    s = {};
    if (text.empty())
        return true;
    json_reader in(text);
    if (!in.eat('{'))
        return false;
    for (const decimal_field& f : decimal_fields) {
        if (!in.key(f.key))
            return false;
        // Null leaves the optional empty, which stays distinct from a measured 0.
        if (!in.null()) {
            double v = 0;
            if (!in.decimal(v))
                return false;
            s.*f.member = v;
        }
        if (!in.eat(','))
            return false;
    }
    // The && chain fixes the order of the remaining keys, and at_end refuses text after the
    // closing brace.
    return read_int_field(in, "pinned_at", s.pinned_at) && in.eat(',') &&
           read_int_field(in, "pinned_reports", s.pinned_reports) && in.eat(',') &&
           in.key("stamps") && in.string(s.stamps) && in.eat(',') &&
           in.key("stamp_resolution_us") && in.decimal(s.stamp_resolution_us) && in.eat(',') &&
           in.key("rate_withheld") && in.string(s.rate_withheld) && in.eat('}') && in.at_end();
}

std::string new_record_id(const std::string& station, std::int64_t started_ms) {
    // One generator per thread, seeded on that thread's first call, so no lock is needed.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // The longest tail is 38 characters: two dashes, 20 for the lowest 64-bit number with its
    // sign, and 16 hex digits. The terminator makes 39.
    char tail[40];
    std::snprintf(tail, sizeof tail, "-%lld-%016llx", static_cast<long long>(started_ms),
                  static_cast<unsigned long long>(random()));
    return station + tail;
}

std::string items_json(const std::vector<item_result>& items) {
    std::string out = "[";
    for (const item_result& r : items) {
        // The opening bracket is one character, so a size above 1 means an item is already
        // written.
        if (out.size() > 1)
            out += ',';
        out += "{\"item\":";
        append_json_string(out, r.item);
        out += ",\"passed\":";
        out += r.passed ? "true" : "false";
        // Either figure being set writes both, since read_items refuses one alone: measured 12
        // without a limit gives 12 and -1.
        if (r.measured != -1 || r.limit != -1) // -1: none
            out += ",\"measured\":" + std::to_string(r.measured) +
                   ",\"limit\":" + std::to_string(r.limit);
        out += '}';
    }
    return out + "]";
}

std::string names_json(const std::vector<std::string>& names) {
    std::string out = "[";
    for (const std::string& n : names) {
        if (out.size() > 1)
            out += ',';
        append_json_string(out, n);
    }
    return out + "]";
}

bool names_from_json(std::string_view text, std::vector<std::string>& names) {
    json_reader in(text);
    names.clear();
    return in.list([&] {
        std::string n;
        if (!in.string(n))
            return false;
        names.push_back(std::move(n));
        return true;
    });
}

bool items_from_json(std::string_view text, std::vector<item_result>& items) {
    json_reader in(text);
    return read_items(in, items);
}

std::string switch_faults_json(const std::vector<switch_fault>& faults) {
    std::string out = "[";
    for (const switch_fault& f : faults) {
        if (out.size() > 1)
            out += ',';
        out += "{\"switch\":";
        append_json_string(out, f.name);
        out += ",\"count\":" + std::to_string(f.count) + ",\"intervals_us\":[";
        for (std::size_t i = 0; i < f.intervals_us.size(); ++i)
            out += (i ? "," : "") + std::to_string(f.intervals_us[i]);
        out += "]}";
    }
    return out + "]";
}

bool switch_faults_from_json(std::string_view text, std::vector<switch_fault>& faults) {
    json_reader in(text);
    return read_switch_faults(in, faults);
}

std::string bus_name(std::uint16_t bus) {
    switch (bus) {
    case 0x03:
        return "usb";
    case 0x05:
        return "bluetooth";
    case 0x06:
        return "virtual";
    case 0x11:
        return "ps2";
    case 0x18:
        return "i2c";
    default:
        // The longest value, 0xffff, takes 6 characters and the terminator. Small ones are padded
        // to two digits, so 1 gives "0x01".
        char text[8];
        std::snprintf(text, sizeof text, "0x%02x", bus);
        return text;
    }
}

const char* outcome_name(unit_outcome o) {
    switch (o) {
    case unit_outcome::pass:
        return "PASS";
    case unit_outcome::fail:
        return "FAIL";
    case unit_outcome::error:
        return "ERROR";
    case unit_outcome::aborted:
        return "ABORTED";
    }
    // Reached only by a value outside the enumerators above, which then reads as a failure and not
    // as a pass.
    return "FAIL";
}

// Compares with outcome_name, so the spellings live in one place. The match is exact: "pass" finds
// nothing. A new outcome must also be in all_outcomes to be found here.
std::optional<unit_outcome> outcome_of_name(std::string_view name) {
    for (const unit_outcome o : all_outcomes)
        if (name == outcome_name(o))
            return o;
    return std::nullopt;
}
