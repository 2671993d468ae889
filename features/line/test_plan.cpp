#include "features/line/test_plan.h"

#include "config/ini_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace {

constexpr int max_count = 1'000'000;

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::optional<int> count_of(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max_count)
        return std::nullopt;
    return value;
}

bool is_hex_code(std::string_view w) {
    if (w.size() < 3 || w.size() > 6 || (w.substr(0, 2) != "0x" && w.substr(0, 2) != "0X"))
        return false;
    return std::all_of(w.begin() + 2, w.end(), [](char c) { return std::isxdigit(c) != 0; });
}

class plan_reader {
  public:
    explicit plan_reader(std::string file_name) : file_(std::move(file_name)) {}

    // False (with the error) at the first line that cannot be taken.
    bool take(const ini_file::entry& e) {
        const std::string where = e.section + "/" + e.key;
        if (const auto seen = seen_.find(where); seen != seen_.end())
            return fail(e.line, "'" + e.key + "' is given twice (first on line " +
                                    std::to_string(seen->second) + ")");
        seen_[where] = e.line;
        if (e.section == "mouse")
            return take_mouse(e);
        if (e.section == "faults")
            return take_count(e, e.key == "chatter_allowed" ? &plan_.chatter_allowed
                                 : e.key == "lost_allowed"  ? &plan_.lost_allowed
                                                            : nullptr);
        if (e.section == "keyboard")
            return take_keys(e);
        return fail(e.line, e.section.empty()
                                ? "a key outside any section ([mouse], [faults], [keyboard])"
                                : "unknown section [" + e.section + "]");
    }

    bool fail(int line, const std::string& why) {
        error_ = file_ + " line " + std::to_string(line) + ": " + why;
        return false;
    }

    const test_plan& plan() const { return plan_; }
    const std::string& error() const { return error_; }

  private:
    bool take_mouse(const ini_file::entry& e) {
        if (e.key == "buttons")
            return take_buttons(e);
        int* target = e.key == "wheel_up"          ? &plan_.wheel_up
                      : e.key == "wheel_down"      ? &plan_.wheel_down
                      : e.key == "tilt_left"       ? &plan_.tilt_left
                      : e.key == "tilt_right"      ? &plan_.tilt_right
                      : e.key == "min_report_rate" ? &plan_.min_report_rate
                                                   : nullptr;
        return take_count(e, target);
    }

    bool take_count(const ini_file::entry& e, int* target) {
        if (!target)
            return fail(e.line, "unknown key '" + e.key + "' in [" + e.section + "]");
        const auto value = count_of(e.value);
        if (!value)
            return fail(e.line, "'" + e.key + "' needs a whole number from 0 to " +
                                    std::to_string(max_count) + ", not '" + e.value + "'");
        *target = *value;
        return true;
    }

    bool take_buttons(const ini_file::entry& e) {
        for (const std::string& w : words_of(e.value)) {
            const int named = button_of_plan_word(w);
            if (named < 0)
                return fail(e.line, "unknown button '" + w +
                                        "' (buttons are left, right, middle, side, extra)");
            plan_.buttons[static_cast<std::size_t>(named)] = true;
        }
        return true;
    }

    bool take_keys(const ini_file::entry& e) {
        const bool list_key = e.key == "keys" || (e.key.size() == 6 && e.key.starts_with("keys_") &&
                                                  e.key[5] >= '2' && e.key[5] <= '9');
        if (!list_key)
            return fail(e.line, "unknown key '" + e.key + "' in [keyboard]");
        for (const std::string& w : words_of(e.value)) {
            if (w == "all")
                plan_.all_keys = true;
            else if ((w.starts_with("0x") || w.starts_with("0X")) && !is_hex_code(w))
                return fail(e.line, "'" + w + "' is no scan code (write it as 0x1C or 0xE01C)");
            else
                plan_.keys.push_back({w, e.line});
        }
        return true;
    }

    std::string file_;
    test_plan plan_;
    std::string error_;
    std::map<std::string, int> seen_;
};

} // namespace

plan_reading parse_test_plan(std::string_view text, const std::string& file_name) {
    const ini_file file(text);
    plan_reader reader(file_name);
    if (!file.stray_lines().empty()) {
        reader.fail(file.stray_lines().front(), "neither a [section] nor 'key = value'");
        return {std::nullopt, reader.error()};
    }
    for (const ini_file::entry& e : file.entries())
        if (!reader.take(e))
            return {std::nullopt, reader.error()};
    return {reader.plan(), ""};
}

plan_reading load_test_plan(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    std::string text;
    constexpr std::size_t max_plan_bytes = 64 * 1024;
    text.resize(max_plan_bytes + 1);
    f.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(f.gcount()));
    if (text.size() > max_plan_bytes)
        return {std::nullopt, path + ": larger than 64 KB, which no test plan is"};
    return parse_test_plan(text, path);
}
