#include "results/unit_record.h"

#include "common/strings.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// A reader for exactly the shapes `items_json` and `switch_faults_json` write, with any blanks
// between the tokens.
class json_reader {
  public:
    explicit json_reader(std::string_view text) : t_(text) {}

    bool read(std::vector<item_result>& items) {
        items.clear();
        return list([&] {
            item_result r;
            if (!eat('{') || !key("item") || !string(r.item) || !eat(',') || !key("passed") ||
                !boolean(r.passed))
                return false;
            if (eat(',') && !(key("measured") && number(r.measured) && eat(',') && key("limit") &&
                              number(r.limit)))
                return false;
            items.push_back(std::move(r));
            return eat('}');
        });
    }

    bool read(std::vector<switch_fault>& faults) {
        faults.clear();
        return list([&] {
            switch_fault f;
            std::int64_t count = 0;
            if (!eat('{') || !key("switch") || !string(f.name) || !eat(',') || !key("count") ||
                !number(count) || count < 0 || count > INT32_MAX || !eat(',') ||
                !key("intervals_us") || !eat('['))
                return false;
            f.count = static_cast<int>(count);
            if (!eat(']')) {
                do {
                    std::int64_t us = 0;
                    if (!number(us) || us < 0 || us > UINT32_MAX)
                        return false;
                    f.intervals_us.push_back(static_cast<std::uint32_t>(us));
                } while (eat(','));
                if (!eat(']'))
                    return false;
            }
            faults.push_back(std::move(f));
            return eat('}');
        });
    }

  private:
    template <class F> bool list(F&& element) {
        if (!eat('['))
            return false;
        if (eat(']'))
            return at_end();
        do {
            if (!element())
                return false;
        } while (eat(','));
        return eat(']') && at_end();
    }
    bool key(std::string_view name) {
        std::string k;
        return string(k) && k == name && eat(':');
    }
    bool number(std::int64_t& v) {
        blanks();
        const std::size_t start = i_;
        if (i_ < t_.size() && t_[i_] == '-')
            ++i_;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9' && i_ - start < 18)
            ++i_;
        if (i_ == start || (i_ == start + 1 && t_[start] == '-'))
            return false;
        v = std::strtoll(std::string(t_.substr(start, i_ - start)).c_str(), nullptr, 10);
        return true;
    }
    void blanks() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\t'))
            ++i_;
    }
    bool eat(char c) {
        blanks();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool at_end() {
        blanks();
        return i_ == t_.size();
    }
    bool boolean(bool& v) {
        blanks();
        for (const auto& [word, value] : {std::pair{"true", true}, std::pair{"false", false}}) {
            const std::string_view w(word);
            if (t_.substr(i_, w.size()) == w) {
                i_ += w.size();
                v = value;
                return true;
            }
        }
        return false;
    }
    bool string(std::string& out) {
        out.clear();
        if (!eat('"'))
            return false;
        while (i_ < t_.size() && t_[i_] != '"') {
            char c = t_[i_++];
            if (c == '\\') {
                if (i_ >= t_.size())
                    return false;
                c = t_[i_++];
                if (c == 'u') {
                    if (i_ + 4 > t_.size())
                        return false;
                    const unsigned long code =
                        std::strtoul(std::string(t_.substr(i_, 4)).c_str(), nullptr, 16);
                    if (code >= 0x80)
                        return false; // only control characters are written this way
                    c = static_cast<char>(code);
                    i_ += 4;
                }
            }
            out += c;
        }
        return eat('"');
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

} // namespace

std::string new_record_id(const std::string& station, std::int64_t started_ms) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char tail[40];
    std::snprintf(tail, sizeof tail, "-%lld-%016llx", static_cast<long long>(started_ms),
                  static_cast<unsigned long long>(random()));
    return station + tail;
}

std::string items_json(const std::vector<item_result>& items) {
    std::string out = "[";
    for (const item_result& r : items) {
        if (out.size() > 1)
            out += ',';
        out += "{\"item\":";
        append_json_string(out, r.item);
        out += ",\"passed\":";
        out += r.passed ? "true" : "false";
        if (r.measured >= 0 || r.limit >= 0)
            out += ",\"measured\":" + std::to_string(r.measured) +
                   ",\"limit\":" + std::to_string(r.limit);
        out += '}';
    }
    return out + "]";
}

bool items_from_json(std::string_view text, std::vector<item_result>& items) {
    return json_reader(text).read(items);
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
    return json_reader(text).read(faults);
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
    return "FAIL";
}

std::optional<unit_outcome> outcome_of_name(std::string_view name) {
    for (const unit_outcome o : all_outcomes)
        if (name == outcome_name(o))
            return o;
    return std::nullopt;
}
