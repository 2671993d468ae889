#include "results/unit_record.h"

#include "common/strings.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// A reader for exactly the shape `items_json` writes, with any blanks between the tokens.
class items_reader {
  public:
    explicit items_reader(std::string_view text) : t_(text) {}

    bool read(std::vector<item_result>& items) {
        items.clear();
        if (!eat('['))
            return false;
        if (eat(']'))
            return at_end();
        do {
            item_result r;
            std::string key;
            if (!eat('{') || !string(key) || key != "item" || !eat(':') || !string(r.item) ||
                !eat(',') || !string(key) || key != "passed" || !eat(':') || !boolean(r.passed) ||
                !eat('}'))
                return false;
            items.push_back(std::move(r));
        } while (eat(','));
        return eat(']') && at_end();
    }

  private:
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
        out += r.passed ? "true}" : "false}";
    }
    return out + "]";
}

bool items_from_json(std::string_view text, std::vector<item_result>& items) {
    return items_reader(text).read(items);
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
