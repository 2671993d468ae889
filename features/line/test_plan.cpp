/*
 * Turns the text of a plan file into a test_plan, or into a refusal that says why.
 * load_test_plan() reads the file within a size limit and passes it to parse_test_plan(), which
 * feeds the entries to a plan_reader in file order and stops at the first error. Checks that
 * depend on several keys wait for finish(), as keys may come in any order. General and product
 * sections are stored apart and laid over each other only when for_product() is asked about a
 * unit.
 */
#include "features/line/test_plan.h"
#include "platform/utf8_path.h"

#include "common/sha256.h"
#include "config/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Upper limit of every whole number read by count_of(); the error text of take_count() quotes it.
constexpr int max_count = 1'000'000;

// Splits at runs of whitespace, so no word is empty, and blank text gives an empty list.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The parse must end at the end of the text: "12a" stops at the "a" and is refused, as are an
// empty value, a leading blank and a number too large for int.
std::optional<int> count_of(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max_count)
        return std::nullopt;
    return value;
}

// Written as !(value >= 0) so that "nan", which from_chars accepts, is refused too. "inf" gets
// through, so each caller needs an upper limit of its own.
std::optional<double> number_of(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0))
        return std::nullopt;
    return value;
}

// One to four digits after the prefix: "0x1C" and "0xE01C" pass, "0x" and "0x12345" do not.
bool is_hex_code(std::string_view w) {
    if (w.size() < 3 || w.size() > 6 || (w.substr(0, 2) != "0x" && w.substr(0, 2) != "0X"))
        return false;
    return std::all_of(w.begin() + 2, w.end(), [](char c) { return std::isxdigit(c) != 0; });
}

// "046d:c077" as vendor << 16 | product; nothing for any other text.
std::optional<std::uint32_t> product_key(std::string_view text) {
    // The length is tested first, as the indexing after it relies on nine characters.
    unsigned vendor = 0, product = 0;
    if (text.size() != 9 || text[4] != ':' ||
        !std::all_of(text.begin(), text.begin() + 4, [](char c) { return std::isxdigit(c); }) ||
        !std::all_of(text.begin() + 5, text.end(), [](char c) { return std::isxdigit(c); }))
        return std::nullopt;
    // Four checked hex digits cannot fail to parse or exceed 16 bits, so the results are not
    // tested and the halves do not overlap: 046d and c077 give 0x046DC077.
    std::from_chars(text.data(), text.data() + 4, vendor, 16);
    std::from_chars(text.data() + 5, text.data() + 9, product, 16);
    return vendor << 16 | product;
}

// Builds the plan one entry at a time. Once a call has returned false, error() has the reason and
// the plan is half filled, so the caller must drop it.
class plan_reader {
  public:
    explicit plan_reader(std::string file_name) : file_(std::move(file_name)) {}

    // False (with the error) at the first line that cannot be taken.
    bool take(const ini_file::entry& e) {
        // The section is part of the name, so 'cpi' may stand in [mouse] and again in a product's
        // section, but not twice in one of them.
        const std::string where = e.section + "/" + e.key;
        if (const auto seen = seen_.find(where); seen != seen_.end())
            return fail(e.line, "'" + e.key + "' is given twice (first on line " +
                                    std::to_string(seen->second) + ")");
        seen_[where] = e.line;
        // "mouse 046d:c077" splits at the first blank into the kind "mouse" and a product, whose
        // sections then take the value; without a blank the general ones do.
        std::string kind = e.section;
        test_plan::sections* target = &plan_.general;
        if (const auto blank = e.section.find(' '); blank != std::string::npos) {
            kind = e.section.substr(0, blank);
            const auto product = product_key(e.section.substr(blank + 1));
            if (!product)
                return fail(e.line, "[" + e.section +
                                        "]: a product is written as vendor:product "
                                        "in hex, as [mouse 046d:c077]");
            // Creates the product's sections at first use; later entries for the same product add
            // to them.
            target = &plan_.products[*product];
        }
        // The flag records that the section was given at all, which is what makes for_product()
        // use it in place of the general one.
        if (kind == "mouse") {
            target->mouse = true;
            return take_mouse(e, target->items);
        }
        if (kind == "faults") {
            target->faults = true;
            // An unknown key becomes a null target, which take_count() reports. The keys that
            // start at -1 become judged once a count is given, even 0.
            unit_plan& p = target->items;
            return take_count(e, e.key == "chatter_allowed"         ? &p.chatter_allowed
                                 : e.key == "lost_allowed"          ? &p.lost_allowed
                                 : e.key == "jumps_allowed"         ? &p.jumps_allowed
                                 : e.key == "reversals_allowed"     ? &p.reversals_allowed
                                 : e.key == "empty_reports_allowed" ? &p.empty_reports_allowed
                                 : e.key == "pinned_allowed"        ? &p.pinned_allowed
                                                                    : nullptr);
        }
        if (kind == "keyboard") {
            target->keyboard = true;
            return take_keys(e, target->items);
        }
        // Compares the full section name and not the kind, so a [unit] with a product after it
        // ends as an unknown section.
        if (e.section == "unit")
            return take_unit(e);
        return fail(e.line,
                    e.section.empty()
                        ? "a key outside any section ([mouse], [faults], [keyboard], [unit])"
                        : "unknown section [" + e.section + "]");
    }

    // Returns false so that a caller can report and leave in one statement.
    bool fail(int line, const std::string& why) {
        error_ = file_ + " line " + std::to_string(line) + ": " + why;
        return false;
    }

    test_plan& plan() { return plan_; }
    const std::string& error() const { return error_; }

    // What only the whole file can say: a CPI to measure needs the jig's length, and the
    // sensor's figures along the jig need the CPI measured on it.
    bool finish() {
        // 'cpi' may stand above 'travel_mm', so its line was noted and is checked now, with the
        // error pointing back at it.
        for (const auto& [section, line] : cpi_lines_)
            if (section_items(section).travel_mm <= 0)
                return fail(line, "'cpi' needs 'travel_mm', the jig's length in mm, in [" +
                                      section + "]");
        // Asking for cpi alone is enough: the loop above has already refused a cpi without a jig
        // length.
        for (const auto& [section, lines] : jig_lines_)
            for (const auto& [line, key] : lines)
                if (section_items(section).cpi <= 0)
                    return fail(line, "'" + key + "' is measured along the jig: it needs 'cpi' " +
                                          "and 'travel_mm' in [" + section + "]");
        return true;
    }

  private:
    // Takes only names noted by take_mouse(), so the name is "mouse" or "mouse " and a product
    // that has parsed before. That is why the product key is used untested; 6 is the length of
    // "mouse ".
    const unit_plan& section_items(const std::string& section) {
        return section == "mouse" ? plan_.general.items
                                  : plan_.products[*product_key(section.substr(6))].items;
    }

    // "10", "10%" or "10 %": the number before one of `units`, with blanks around.
    static std::optional<double> number_before(std::string_view v,
                                               std::initializer_list<std::string_view> units) {
        // "10 % " loses its last blank, then the unit, then the blank before it, leaving "10".
        while (!v.empty() && v.back() == ' ')
            v.remove_suffix(1);
        for (const std::string_view unit : units)
            if (v.ends_with(unit)) {
                v.remove_suffix(unit.size());
                // At most one unit goes: "10%%" leaves "10%", which number_of() refuses. A value
                // with no unit is taken as it is.
                break;
            }
        while (!v.empty() && v.back() == ' ')
            v.remove_suffix(1);
        return number_of(v);
    }

    bool take_mouse(const ini_file::entry& e, unit_plan& p) {
        if (e.key == "buttons")
            return take_buttons(e, p);
        if (e.key == "cpi")
            return take_cpi(e, p);
        if (e.key == "travel_mm") {
            const auto mm = number_of(e.value);
            // Zero is refused because finish() reads a length of 0 as not given.
            if (!mm || *mm <= 0 || *mm > 2000)
                return fail(e.line, "'travel_mm' is the jig's length in mm (up to 2000), not '" +
                                        e.value + "'");
            p.travel_mm = *mm;
            return true;
        }
        if (e.key == "marginal_band") {
            const auto band = number_before(e.value, {"%"});
            if (!band || *band < 0 || *band >= 100)
                return fail(e.line, "'marginal_band' is a share of the range below 100%, as 10%, "
                                    "not '" +
                                        e.value + "'");
            p.marginal_band_percent = *band;
            return true;
        }
        if (e.key == "acceleration_max") {
            const auto most = number_before(e.value, {"%"});
            if (!most || *most < 0 || *most >= 100)
                return fail(e.line, "'acceleration_max' is a percentage below 100, as 1%, not '" +
                                        e.value + "'");
            p.acceleration_max_percent = *most;
            // Whether the section has a cpi is not known yet, so the line and key are kept for
            // finish().
            jig_lines_[e.section].push_back({e.line, e.key});
            return true;
        }
        if (e.key == "jitter_max") {
            const auto most = number_before(e.value, {"um", "\u00b5m"});
            if (!most || *most < 0 || *most > 10'000)
                return fail(e.line,
                            "'jitter_max' is in micrometres, as 10 um, not '" + e.value + "'");
            p.jitter_max_um = *most;
            jig_lines_[e.section].push_back({e.line, e.key});
            return true;
        }
        if (e.key == "cpi_strokes") {
            // take_count() accepts 0, which most counts use for "not asked"; a measurement with no
            // strokes makes no sense, hence the second test.
            if (!take_count(e, &p.cpi_strokes))
                return false;
            if (p.cpi_strokes == 0)
                return fail(e.line, "'cpi_strokes' needs at least one stroke");
            return true;
        }
        // As in [faults], a key that matches none of these leaves a null target, so a misspelt
        // name is an error and not silently skipped.
        int* target = e.key == "wheel_up"          ? &p.wheel_up
                      : e.key == "wheel_down"      ? &p.wheel_down
                      : e.key == "tilt_left"       ? &p.tilt_left
                      : e.key == "tilt_right"      ? &p.tilt_right
                      : e.key == "min_report_rate" ? &p.min_report_rate
                                                   : nullptr;
        return take_count(e, target);
    }

    bool take_unit(const ini_file::entry& e) {
        test_plan::serial_rule& rule = plan_.serial;
        if (e.key == "serial") {
            if (e.value != "required" && e.value != "optional")
                return fail(e.line, "'serial' is required or optional, not '" + e.value + "'");
            rule.required = e.value == "required";
            return true;
        }
        if (e.key != "serial_pattern")
            return fail(e.line, "unknown key '" + e.key + "' in [unit]");
        // The result is either the pattern or the reason it was refused; the rule changes only
        // after the pattern has compiled.
        auto compiled = serial_pattern::compile(e.value);
        if (const auto* why = std::get_if<std::string>(&compiled))
            return fail(e.line, "'" + e.value + "' is no pattern this program takes: " + *why);
        // Shared and const, so copies of the plan use one compiled pattern.
        rule.compiled =
            std::make_shared<const serial_pattern>(std::get<serial_pattern>(std::move(compiled)));
        rule.pattern = e.value;
        return true;
    }

    // "1600", "1600 ±5%", "1600 +-5%" or "1600 +/- 5 %".
    bool take_cpi(const ini_file::entry& e, unit_plan& p) {
        const auto bad = [&] {
            return fail(e.line, "'cpi' is written as 1600 or 1600 \u00b15%, not '" + e.value + "'");
        };
        // Dropping the blanks first brings the spellings together: "1600 +/- 5 %" becomes
        // "1600+/-5%".
        std::string text;
        for (const char c : e.value)
            if (c != ' ' && c != '\t')
                text += c;
        std::string_view rest = text;
        int cpi = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), cpi);
        if (ec != std::errc() || cpi <= 0 || cpi > 100'000)
            return bad();
        // Leaves what follows the digits, "+/-5%" in that example; if nothing follows, the
        // tolerance stays at 5.
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        double tolerance = 5;
        if (!rest.empty()) {
            // None of these begins another, so their order does not matter.
            const std::string_view signs[] = {"\u00b1", "+/-", "+-"};
            const auto sign = std::find_if(std::begin(signs), std::end(signs),
                                           [&](std::string_view s) { return rest.starts_with(s); });
            if (sign == std::end(signs) || !rest.ends_with('%'))
                return bad();
            // Cuts the sign and the "%" to leave "5". With no number between them nothing is left,
            // and number_of() refuses that.
            rest.remove_prefix(sign->size());
            rest.remove_suffix(1);
            const auto percent = number_of(rest);
            if (!percent || *percent <= 0 || *percent >= 100)
                return bad();
            tolerance = *percent;
        }
        // Stored only once the whole value has parsed, and the line is noted for the check against
        // the jig's length.
        p.cpi = cpi;
        p.cpi_tolerance_percent = tolerance;
        cpi_lines_[e.section] = e.line;
        return true;
    }

    bool take_count(const ini_file::entry& e, int* target) {
        // The callers choose the target by key, so null means no key matched.
        if (!target)
            return fail(e.line, "unknown key '" + e.key + "' in [" + e.section + "]");
        const auto value = count_of(e.value);
        if (!value)
            return fail(e.line, "'" + e.key + "' needs a whole number from 0 to " +
                                    std::to_string(max_count) + ", not '" + e.value + "'");
        *target = *value;
        return true;
    }

    bool take_buttons(const ini_file::entry& e, unit_plan& p) {
        // Each word switches one button on; repeats change nothing, and an empty value asks for no
        // button.
        for (const std::string& w : words_of(e.value)) {
            const int named = button_of_plan_word(w);
            if (named < 0)
                return fail(e.line, "unknown button '" + w +
                                        "' (buttons are left, right, middle, side, extra)");
            p.buttons[static_cast<std::size_t>(named)] = true;
        }
        return true;
    }

    bool take_keys(const ini_file::entry& e, unit_plan& p) {
        // Exactly "keys" or "keys_2" to "keys_9": "keys_1" and "keys_10" are refused.
        const bool list_key = e.key == "keys" || (e.key.size() == 6 && e.key.starts_with("keys_") &&
                                                  e.key[5] >= '2' && e.key[5] <= '9');
        if (!list_key)
            return fail(e.line, "unknown key '" + e.key + "' in [" + e.section + "]");
        for (const std::string& w : words_of(e.value)) {
            // A word that starts like a scan code must be one. Any other word is kept unchecked
            // with its line, for key_words() to hand on.
            if (w == "all")
                p.all_keys = true;
            else if ((w.starts_with("0x") || w.starts_with("0X")) && !is_hex_code(w))
                return fail(e.line, "'" + w + "' is no scan code (write it as 0x1C or 0xE01C)");
            else
                p.keys.push_back({w, e.line});
        }
        return true;
    }

    std::string file_;
    test_plan plan_;
    std::string error_;
    // "section/key" to the line that gave it first, for the message about a second one.
    std::map<std::string, int> seen_;
    std::map<std::string, int> cpi_lines_; // by section
    struct keyed_line {
        int line;
        std::string key;
    };
    // The key is kept with the line because two different keys need a cpi and the message names
    // the one at fault.
    std::map<std::string, std::vector<keyed_line>> jig_lines_; // by section
};

// Takes either kind of slash, so "line\testplan.ini" and "line/testplan.ini" both give
// "testplan.ini".
std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Without a pattern any serial matches, even an empty one; whether one must be there is the
// separate flag `required`.
bool test_plan::serial_rule::matches(const std::string& serial) const {
    return !compiled || compiled->matches(serial);
}

// Replaces whole sections, not single keys. If [mouse] asks for wheel_up = 3 and the product's own
// section gives only buttons, wheel_up is 0 for that product.
unit_plan test_plan::for_product(int vendor, int product) const {
    unit_plan out = general.items;
    // The mask keeps a product number from spilling into the vendor's half of the key.
    const auto found = products.find(static_cast<std::uint32_t>(vendor) << 16 |
                                     static_cast<std::uint32_t>(product & 0xFFFF));
    // A negative id means the general plan. It is tested apart from the lookup because -1, cast
    // and shifted, would look like vendor ffff.
    if (vendor < 0 || product < 0 || found == products.end())
        return out;
    const sections& own = found->second;
    // Copied field by field, unset ones included. A new mouse item must be added here too, or a
    // product's own value for it is lost.
    if (own.mouse) {
        out.buttons = own.items.buttons;
        out.wheel_up = own.items.wheel_up;
        out.wheel_down = own.items.wheel_down;
        out.tilt_left = own.items.tilt_left;
        out.tilt_right = own.items.tilt_right;
        out.min_report_rate = own.items.min_report_rate;
        out.cpi = own.items.cpi;
        out.cpi_tolerance_percent = own.items.cpi_tolerance_percent;
        out.travel_mm = own.items.travel_mm;
        out.cpi_strokes = own.items.cpi_strokes;
        out.marginal_band_percent = own.items.marginal_band_percent;
        out.acceleration_max_percent = own.items.acceleration_max_percent;
        out.jitter_max_um = own.items.jitter_max_um;
    }
    // A product's [faults] that leaves out jumps_allowed sets it back to -1, not judged, even
    // where the general section gives a number.
    if (own.faults) {
        out.chatter_allowed = own.items.chatter_allowed;
        out.lost_allowed = own.items.lost_allowed;
        out.jumps_allowed = own.items.jumps_allowed;
        out.reversals_allowed = own.items.reversals_allowed;
        out.empty_reports_allowed = own.items.empty_reports_allowed;
        out.pinned_allowed = own.items.pinned_allowed;
    }
    // The product's key list takes the place of the general one; the two are not joined.
    if (own.keyboard) {
        out.all_keys = own.items.all_keys;
        out.keys = own.items.keys;
    }
    return out;
}

// General words first, then the products' in rising key order, with repeats kept.
std::vector<unit_plan::key_word> test_plan::key_words() const {
    std::vector<unit_plan::key_word> out = general.items.keys;
    for (const auto& [product, s] : products)
        out.insert(out.end(), s.items.keys.begin(), s.items.keys.end());
    return out;
}

bool test_plan::any_keys() const {
    if (general.items.all_keys || !general.items.keys.empty())
        return true;
    return std::any_of(products.begin(), products.end(), [](const auto& p) {
        return p.second.items.all_keys || !p.second.items.keys.empty();
    });
}

namespace {

// Counts only what a unit has to show. Fault limits are left out, since an untouched unit would
// meet them, and a cpi counts only with a jig length.
bool holds_items(const unit_plan& p) {
    return std::any_of(p.buttons.begin(), p.buttons.end(), [](bool b) { return b; }) ||
           p.wheel_up > 0 || p.wheel_down > 0 || p.tilt_left > 0 || p.tilt_right > 0 ||
           p.min_report_rate > 0 || (p.cpi > 0 && p.travel_mm > 0) || p.all_keys || !p.keys.empty();
}

// The text and its checksum go along with the error, so a refused plan can still be identified.
plan_reading refused(std::string error, std::string_view text) {
    return {std::nullopt, std::move(error), true, std::string(text), sha256_hex(text)};
}

} // namespace

bool test_plan::holds_items() const {
    // The leading :: reaches the function above; the bare name would find this member, which takes
    // no argument.
    return ::holds_items(general.items) ||
           std::any_of(products.begin(), products.end(),
                       [](const auto& p) { return ::holds_items(p.second.items); });
}

plan_reading parse_test_plan(std::string_view text, const std::string& file_name) {
    const ini_file file(text);
    plan_reader reader(file_name);
    // Stray lines are checked before any entry, so the first of them is reported even if a wrong
    // entry stands above it.
    if (!file.stray_lines().empty()) {
        reader.fail(file.stray_lines().front(), "neither a [section] nor 'key = value'");
        return refused(reader.error(), text);
    }
    for (const ini_file::entry& e : file.entries())
        if (!reader.take(e))
            return refused(reader.error(), text);
    if (!reader.finish())
        return refused(reader.error(), text);
    if (!reader.plan().holds_items())
        return refused(file_name + ": holds no item a unit must show (buttons, wheel, tilt, "
                                   "min_report_rate, cpi or keys)",
                       text);
    // A reference into the reader, so the name, checksum and text are filled in on the plan that
    // is then moved out.
    test_plan& plan = reader.plan();
    // Errors carry the path as given; the plan itself keeps just the last part.
    plan.name = file_name_of(file_name);
    plan.checksum = sha256_hex(text);
    plan.text = std::string(text);
    return {std::move(plan), "", true, plan.text, plan.checksum};
}

plan_reading load_test_plan(const std::string& path) {
    std::error_code ec;
    // Looks at the link itself and not its target, so a link that leads nowhere counts as present
    // and fails later, when it is opened.
    const auto link = std::filesystem::symlink_status(platform::utf8_path(path), ec);
    // Tested before ec, because a missing path may set ec as well and must not become an error.
    if (link.type() == std::filesystem::file_type::not_found)
        return {};
    if (ec)
        return {std::nullopt, path + ": cannot be read (" + ec.message() + ")", true, {}, {}};
    // Tested before opening, since opening something like a pipe can wait for its other end.
    if (is_special_file(path))
        return {std::nullopt, path + " is not a regular file", true, {}, {}};
    // Cleared so that an older failure is not given as the reason; if it is still 0 afterwards,
    // the message says "it will not open".
    errno = 0;
    std::ifstream f(platform::utf8_path(path), std::ios::binary);
    if (!f) {
        // A link to a share that is not mounted, or a file the user may not read.
        const int why = errno;
        return {std::nullopt,
                path + ": cannot be read (" + (why ? std::strerror(why) : "it will not open") + ")",
                true,
                {},
                {}};
    }
    std::string text;
    constexpr std::size_t max_plan_bytes = 64 * 1024;
    // One byte over the limit tells a full file from one too large: 65,536 bytes pass, while a
    // longer file fills all 65,537 and is refused.
    text.resize(max_plan_bytes + 1);
    f.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the end and fail flags in the normal case, so only bad()
    // means a failed read.
    if (f.bad())
        return {std::nullopt, path + ": cannot be read (a read failed)", true, {}, {}};
    // Cuts the buffer to the bytes that arrived, or the zeros behind them would be parsed and
    // hashed too.
    text.resize(static_cast<std::size_t>(f.gcount()));
    if (text.size() > max_plan_bytes)
        return {std::nullopt, path + ": larger than 64 KB, which no test plan is", true, {}, {}};
    return parse_test_plan(text, path);
}
