#include "features/line/unit_identity.h"

#include "common/strings.h"

namespace {

// Well-formed UTF-8 without control characters (C0, DEL, C1); `characters` counts them.
bool printable_utf8(std::string_view s, std::size_t& characters) {
    characters = 0;
    while (!s.empty()) {
        const std::size_t n = utf8_sequence(s);
        if (n == 0 || is_control(s, n))
            return false;
        s.remove_prefix(n);
        ++characters;
    }
    return true;
}

std::string shown(std::string_view text) {
    return "\u201C" + std::string(text) + "\u201D";
}

} // namespace

std::optional<both_texts> entry_problem(std::string_view text) {
    if (text.empty())
        return both_texts{"it is empty", "內容為空"};
    std::size_t characters = 0;
    // Bytes first: a scan of thousands of characters is refused before it is read through.
    if (text.size() > 4 * max_entry_length || !printable_utf8(text, characters)) {
        if (text.size() <= 4 * max_entry_length)
            return both_texts{"it holds control characters or is no UTF-8",
                              "含有控制字元或非 UTF-8"};
        characters = text.size();
    }
    if (characters > max_entry_length)
        return both_texts{"longer than " + std::to_string(max_entry_length) + " characters",
                          "超過 " + std::to_string(max_entry_length) + " 個字元"};
    return std::nullopt;
}

unit_identity::unit_identity(identity_settings settings)
    : settings_(std::move(settings)), serial_(settings_.serial), operator_(settings_.operator_name),
      work_order_(settings_.work_order) {}

const identity_event& unit_identity::said(bool accepted, both_texts text) {
    last_ = identity_event{accepted, std::move(text)};
    ++version_;
    return *last_;
}

const identity_event& unit_identity::take_scan(const std::string& text, bool unit_running,
                                               const test_plan* plan) {
    const auto badge = [&](const std::string& prefix) {
        return !prefix.empty() && text.starts_with(prefix);
    };
    const bool is_operator = badge(settings_.operator_prefix);
    const bool is_work_order = !is_operator && badge(settings_.work_order_prefix);
    const std::string value = is_operator     ? text.substr(settings_.operator_prefix.size())
                              : is_work_order ? text.substr(settings_.work_order_prefix.size())
                                              : text;
    if (const auto problem = entry_problem(value))
        return said(false, {"scan refused: " + problem->en, "掃描被拒：" + problem->zh});
    if (is_operator) {
        operator_ = value;
        return said(true, {"operator " + value, "作業員 " + value});
    }
    if (is_work_order) {
        work_order_ = value;
        return said(true, {"work order " + value, "工單 " + value});
    }
    if (plan && !plan->serial.matches(value))
        return said(false, {"serial " + shown(value) + " refused: it does not match " +
                                plan->serial.pattern,
                            "序號 " + shown(value) + " 被拒：不符合 " + plan->serial.pattern});
    if (unit_running && !serial_.empty()) {
        next_serial_ = value;
        return said(true,
                    {"serial " + value + " for the next unit", "序號 " + value + " 用於下一件"});
    }
    serial_ = value;
    return said(true, {"serial " + value, "序號 " + value});
}

void unit_identity::unit_ended() {
    serial_ = std::move(next_serial_);
    next_serial_.clear();
    last_.reset();
}

std::optional<finding> unit_identity::serial_problem(const test_plan* plan) const {
    if (!plan)
        return std::nullopt;
    if (serial_.empty())
        return plan->serial.required ? std::optional<finding>(finding{finding_kind::no_serial})
                                     : std::nullopt;
    if (!plan->serial.matches(serial_))
        return finding{finding_kind::serial_refused, plan->serial.pattern, -1, -1, -1, serial_};
    return std::nullopt;
}
