/*
 * Sorts each scanned text into an operator badge, a work order badge or a unit serial, and keeps
 * the current values. A scan has its badge prefix cut off, is checked as an entry, and only then
 * stored; a serial must also match the plan's pattern. Every result, refusals included, passes
 * through one function that keeps it as the last event. The end of a unit moves the waiting serial
 * into place, while operator and work order stay.
 */
#include "features/line/unit_identity.h"

#include "common/strings.h"

namespace {

// Well-formed UTF-8 without control characters (C0, DEL, C1); `characters` counts them.
bool printable_utf8(std::string_view s, std::size_t& characters) {
    characters = 0;
    while (!s.empty()) {
        // A length of 0 marks malformed bytes; refusing it here also guarantees that each pass
        // shortens the text, so the loop ends.
        const std::size_t n = utf8_sequence(s);
        if (n == 0 || is_control(s, n))
            return false;
        s.remove_prefix(n);
        ++characters;
    }
    return true;
}

// The fault has meaning only for entry_refused; other kinds carry the default.
identity_event event_of(bool accepted, identity_event::kind what, std::string value,
                        std::string pattern = {}, entry_fault fault = entry_fault::empty) {
    identity_event e;
    e.accepted = accepted;
    e.what = what;
    e.value = std::move(value);
    e.pattern = std::move(pattern);
    e.fault = fault;
    return e;
}

std::string shown(std::string_view text) {
    return "\u201C" + std::string(text) + "\u201D";
}

} // namespace

std::optional<entry_fault> entry_problem(std::string_view text) {
    if (text.empty())
        return entry_fault::empty;
    std::size_t characters = 0;
    // Bytes first: a scan of thousands of characters is refused before it is read through.
    if (text.size() > 4 * max_entry_length || !printable_utf8(text, characters)) {
        // Reached with at most 256 bytes, the text failed the character check. Above that it
        // cannot fit 64 characters of at most 4 bytes each, so its byte count stands in and 300
        // bytes give too_long, whatever they hold.
        if (text.size() <= 4 * max_entry_length)
            return entry_fault::not_text;
        characters = text.size();
    }
    if (characters > max_entry_length)
        return entry_fault::too_long;
    return std::nullopt;
}

std::string entry_fault_text(entry_fault fault, const texts& words) {
    switch (fault) {
    case entry_fault::empty:
        return words("it is empty");
    case entry_fault::not_text:
        return words("it holds control characters or is no UTF-8");
    case entry_fault::too_long:
        break;
    }
    return format_text(words("longer than %zu characters"), max_entry_length);
}

std::string identity_event::in(const texts& words) const {
    const char* v = value.c_str();
    switch (what) {
    case kind::entry_refused:
        return format_text(words("scan refused: %s"), entry_fault_text(fault, words).c_str());
    case kind::operator_named:
        return format_text(words("operator %s"), v);
    case kind::work_order_named:
        return format_text(words("work order %s"), v);
    case kind::serial_refused:
        return format_text(words("serial %s refused: it does not match %s"), shown(value).c_str(),
                           pattern.c_str());
    case kind::next_serial:
        return format_text(words("serial %s for the next unit"), v);
    case kind::serial:
        break;
    }
    return format_text(words("serial %s"), v);
}

// The members read settings_, not the parameter, which has been moved from by then; this relies on
// settings_ being declared first.
unit_identity::unit_identity(identity_settings settings)
    : settings_(std::move(settings)), serial_(settings_.serial), operator_(settings_.operator_name),
      work_order_(settings_.work_order) {}

// The returned reference points into last_: the next scan overwrites it and unit_ended destroys
// it.
const identity_event& unit_identity::said(identity_event event) {
    last_ = std::move(event);
    ++version_;
    return *last_;
}

const identity_event& unit_identity::take_scan(const std::string& text, bool unit_running,
                                               const test_plan* plan) {
    const auto badge = [&](const std::string& prefix) {
        return !prefix.empty() && text.starts_with(prefix);
    };
    const bool is_operator = badge(settings_.operator_prefix);
    // When a text starts with both prefixes, the operator's wins.
    const bool is_work_order = !is_operator && badge(settings_.work_order_prefix);
    const std::string value = is_operator     ? text.substr(settings_.operator_prefix.size())
                              : is_work_order ? text.substr(settings_.work_order_prefix.size())
                                              : text;
    using kind = identity_event::kind;
    // The value is checked without its prefix, so a badge holding nothing but the prefix is
    // refused as empty.
    if (const auto problem = entry_problem(value))
        return said(event_of(false, kind::entry_refused, value, "", *problem));
    if (is_operator) {
        operator_ = value;
        return said(event_of(true, kind::operator_named, value));
    }
    if (is_work_order) {
        work_order_ = value;
        return said(event_of(true, kind::work_order_named, value));
    }
    if (plan && !plan->serial.matches(value))
        return said(event_of(false, kind::serial_refused, value, plan->serial.pattern));
    // A further scan during the same unit replaces the waiting serial; the current one stays.
    if (unit_running && !serial_.empty()) {
        next_serial_ = value;
        return said(event_of(true, kind::next_serial, value));
    }
    serial_ = value;
    return said(event_of(true, kind::serial, value));
}

void unit_identity::unit_ended() {
    serial_ = std::move(next_serial_);
    // A moved-from string has no guaranteed content, so it is cleared lest the old serial serve a
    // second unit.
    next_serial_.clear();
    last_.reset();
}

std::optional<finding> unit_identity::serial_problem(const test_plan* plan) const {
    if (!plan)
        return std::nullopt;
    if (serial_.empty())
        return plan->serial.required ? std::optional<finding>(finding{finding_kind::no_serial})
                                     : std::nullopt;
    // Checked again here because the serial may come from the settings or have been scanned under
    // another plan.
    if (!plan->serial.matches(serial_))
        return finding{finding_kind::serial_refused, plan->serial.pattern, -1, -1, -1, serial_};
    return std::nullopt;
}
