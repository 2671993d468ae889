/*
 * Puts findings into words from the catalogue passed in, at three levels: one finding with its
 * figures, one finding as a bare cause, and a whole list joined into a sentence. The list is built
 * from finding_text, and finding_title falls back on it for kinds that carry no figures. Subjects
 * are stored as fixed English words, so they are compared as such first and translated afterwards;
 * a subject not recognised is shown as it stands.
 */
#include "results/finding_text.h"

#include "platform/mouse_buttons.h"

#include <algorithm>

namespace {

using count = long long;

struct step_item {
    const char* subject;
    const char* name;
};

// N_ marks the literals for translation without translating them, since no catalogue exists when
// the table is built; subject_words looks them up with the catalogue of the moment.
constexpr step_item step_items[] = {
    {"wheel up", N_("wheel up")},
    {"wheel down", N_("wheel down")},
    {"tilt left", N_("tilt left")},
    {"tilt right", N_("tilt right")},
};

} // namespace

std::string subject_words(const std::string& subject, const texts& words) {
    if (const int b = button_of_plan_word(subject); b >= 0)
        return words(button_at(b).name_en);
    // "key F12" becomes "F12" put into the translated pattern. The prefix test also guarantees the
    // four characters that substr(4) skips.
    if (subject.starts_with("key "))
        return format_text(words("key %s"), subject.substr(4).c_str());
    for (const step_item& s : step_items)
        if (subject == s.subject)
            return words(s.name);
    if (subject == "cpi")
        return "CPI";
    if (subject == "acceleration")
        return words("acceleration");
    if (subject == "path jitter")
        return words("path jitter");
    if (subject == "wheel")
        return words("wheel");
    return subject;
}

namespace {

std::string sensor_words(const std::string& subject, const texts& words) {
    if (subject == "jumps")
        return words("sensor jumps");
    if (subject == "reversals")
        return words("sensor reversals");
    if (subject == "empty reports")
        return words("empty reports");
    if (subject == "pinned reports")
        return words("reports pinned at the data path's limit");
    return subject;
}

// A figure kept in hundredths: "8.25".
std::string hundredths_text(std::int64_t v) {
    // The sign is written apart because the division loses it for small values: -25 gives 0 and
    // 25, shown as "-0.25". The two-digit padding keeps 805 as "8.05".
    return format_text("%s%lld.%02lld", v < 0 ? "-" : "", count{std::abs(v) / 100},
                       count{std::abs(v) % 100});
}

// A subject other than "acceleration" is worded as path jitter, so a new sensor limit needs a
// branch of its own here and in finding_title.
std::string sensor_limit_text(const finding& f, const texts& words) {
    const std::string shown = hundredths_text(f.measured), most = hundredths_text(f.limit);
    if (f.subject == "acceleration")
        return format_text(words("acceleration %s %%, beyond \u00b1%s %%"), shown.c_str(),
                           most.c_str());
    return format_text(words("path jitter %s \u00b5m, above %s \u00b5m"), shown.c_str(),
                       most.c_str());
}

// "wheel down 1 of 3" while steps are still missing; "CPI (strokes 2/3)".
std::string missing_item_text(const finding& f, const texts& words) {
    // The inner max keeps the upper bound from falling below 0, as std::clamp requires. A measured
    // value of -1 (none) counts as 0, and 5 steps seen against a limit of 3 read as 3.
    const count seen = std::clamp<count>(f.measured, 0, std::max<count>(f.limit, 0));
    if (f.subject == "cpi")
        return format_text(words("CPI (strokes %lld/%lld)"), seen, count{f.limit});
    if (f.subject == "acceleration")
        return words("acceleration (strokes at two speeds)");
    const std::string name = subject_words(f.subject, words);
    // A limit of 1 or less has no progress worth telling, so the name stands alone.
    if (f.limit > 1)
        return format_text(words("%s %lld of %lld"), name.c_str(), seen, count{f.limit});
    return name;
}

} // namespace

std::string finding_text(const finding& f, const texts& words) {
    const char* subject = f.subject.c_str();
    switch (f.kind) {
    case finding_kind::missing_item:
        return missing_item_text(f, words);
    case finding_kind::chatter: {
        const std::string name = subject_words(f.subject, words);
        // Microseconds are rounded to the nearest millisecond: 3600 gives 4 and 3499 gives 3. A
        // negative interval means none was recorded, and the text leaves it out.
        if (f.shortest_us >= 0)
            return format_text(words("%s chatter \u00d7%lld, %lld ms"), name.c_str(),
                               count{f.measured}, count{(f.shortest_us + 500) / 1000});
        return format_text(words("%s chatter \u00d7%lld"), name.c_str(), count{f.measured});
    }
    case finding_kind::wheel_bounce:
        return format_text(words("wheel bounce \u00d7%lld"), count{f.measured});
    case finding_kind::lost_reports:
        return format_text(words("lost reports %lld"), count{f.measured});
    case finding_kind::sensor_fault:
        if (f.subject == "pinned reports")
            return format_text(words("%lld reports pinned at %s"), count{f.measured},
                               f.detail.c_str());
        return format_text("%s \u00d7%lld", sensor_words(f.subject, words).c_str(),
                           count{f.measured});
    case finding_kind::sensor_out_of_limits:
        return sensor_limit_text(f, words);
    case finding_kind::low_report_rate:
        // Covers both 0 (never measured) and the default of -1, which would otherwise read as a
        // rate.
        if (f.measured <= 0)
            return words("report rate not measured");
        return format_text(words("report rate %lld below %lld"), count{f.measured}, count{f.limit});
    case finding_kind::cpi_out_of_limits:
        return format_text(words("CPI %s %lld, outside %lld \u00b1%s%%"), subject,
                           count{f.measured}, count{f.limit}, f.detail.c_str());
    case finding_kind::no_serial:
        return words("no serial");
    case finding_kind::serial_refused:
        return format_text(words("serial does not match %s"), subject);
    case finding_kind::plan_unusable:
        return format_text(words("test plan not used: %s"), f.detail.c_str());
    case finding_kind::nothing_tested:
        return words("nothing tested");
    case finding_kind::jig_not_calibrated:
        return f.detail.empty()
                   ? format_text(words("jig %s has no readable calibration date"), subject)
                   : format_text(words("jig %s calibration due %s, past"), subject,
                                 f.detail.c_str());
    case finding_kind::recorded_reason:
        return f.detail;
    }
    // Reached just for a value outside the enumerators; the switch has no default, so compilers
    // can warn about a kind left out.
    return f.detail;
}

// Leaves out the figures so that findings of one cause share a title whatever was measured. A kind
// whose text holds figures needs its own case here.
std::string finding_title(const finding& f, const texts& words) {
    const char* subject = f.subject.c_str();
    switch (f.kind) {
    case finding_kind::missing_item:
        return format_text(words("missing %s"), subject_words(f.subject, words).c_str());
    case finding_kind::chatter:
        return format_text(words("%s chatter"), subject_words(f.subject, words).c_str());
    case finding_kind::wheel_bounce:
        return words("wheel bounce");
    case finding_kind::lost_reports:
        return words("lost reports");
    case finding_kind::sensor_fault:
        return sensor_words(f.subject, words);
    case finding_kind::low_report_rate:
        return words("report rate too low");
    case finding_kind::cpi_out_of_limits:
        return format_text(words("CPI %s outside its limits"), subject);
    case finding_kind::serial_refused:
        return format_text(words("serial does not match %s"), subject);
    case finding_kind::plan_unusable:
        // The title names the plan's file, the subject that same_cause compares, whereas
        // finding_text puts the detail, the reason, into the same phrase.
        return format_text(words("test plan not used: %s"), subject);
    case finding_kind::jig_not_calibrated:
        return format_text(words("jig %s out of calibration"), subject);
    case finding_kind::sensor_out_of_limits:
        return f.subject == "acceleration" ? words("acceleration beyond its limit")
                                           : words("path jitter above its limit");
    // Takes in no_serial, nothing_tested and recorded_reason, whose texts add no figures of their
    // own.
    default:
        return finding_text(f, words);
    }
}

std::string findings_text(const std::vector<finding>& findings, const texts& words,
                          std::size_t most) {
    std::string out, missing;
    std::size_t given = 0;
    const auto add = [&](const std::string& reason) {
        // The separator comes from a translated pattern, so a language can choose its own. With
        // `most` at 1 the first reason alone is kept, and at 0 the result is empty.
        if (given < most)
            out = out.empty() ? reason : format_text(words("%s; %s"), out.c_str(), reason.c_str());
        ++given;
    };
    // The missing items stand together where the first of them stands.
    bool missing_placed = false;
    for (const finding& f : findings) {
        if (f.kind != finding_kind::missing_item) {
            add(finding_text(f, words));
            continue;
        }
        if (missing_placed)
            continue;
        missing_placed = true;
        // Runs once, at the first missing item, and gathers those further down the list too;
        // missing_placed makes the outer loop pass over them later. The whole group then goes
        // through add as one reason.
        for (const finding& m : findings)
            if (m.kind == finding_kind::missing_item) {
                const std::string item = finding_text(m, words);
                missing = missing.empty()
                              ? item
                              : format_text(words("%s, %s"), missing.c_str(), item.c_str());
            }
        add(format_text(words("missing: %s"), missing.c_str()));
    }
    return out;
}
