// A reader for the small JSON arrays the records keep (items, switch faults, findings): exactly
// the shapes this program writes, with any blanks between the tokens.
#pragma once

#include "common/strings.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

class json_reader {
  public:
    explicit json_reader(std::string_view text) : t_(text) {}

    // "[e, e, ...]" and nothing after it; `element` reads one and says whether it could.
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
    // A number as the records write a decimal: an optional minus, digits, and a point with more
    // digits; no exponent.
    bool decimal(double& v) {
        blanks();
        const std::size_t start = i_;
        if (i_ < t_.size() && t_[i_] == '-')
            ++i_;
        const auto digits = [&] {
            const std::size_t from = i_;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9' && i_ - from < 40)
                ++i_;
            return i_ > from;
        };
        if (!digits() || (i_ < t_.size() && t_[i_] == '.' && (++i_, !digits())))
            return false;
        const auto [end, ec] = std::from_chars(t_.data() + start, t_.data() + i_, v);
        return ec == std::errc() && end == t_.data() + i_;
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
    bool null() {
        blanks();
        if (t_.substr(i_, 4) != "null")
            return false;
        i_ += 4;
        return true;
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
    // A string as `append_json_string` writes it: UTF-8 without control characters, and
    // escaped only the quote, the backslash and control characters as \u00XX. Anything else
    // is refused, so that what is read is written back the same.
    bool string(std::string& out) {
        out.clear();
        if (!eat('"'))
            return false;
        while (i_ < t_.size() && t_[i_] != '"') {
            if (t_[i_] == '\\') {
                if (!escaped(out))
                    return false;
                continue;
            }
            const std::size_t n = utf8_sequence(t_.substr(i_));
            if (n == 0 || (n == 1 && is_control(t_.substr(i_), n)))
                return false;
            out.append(t_.substr(i_, n));
            i_ += n;
        }
        return eat('"');
    }

  private:
    bool escaped(std::string& out) {
        if (i_ + 1 >= t_.size())
            return false;
        const char c = t_[i_ + 1];
        i_ += 2;
        if (c == '"' || c == '\\') {
            out += c;
            return true;
        }
        if (c != 'u' || i_ + 4 > t_.size())
            return false;
        unsigned code = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int d = hex_digit(t_[i_ + k]);
            if (d < 0)
                return false;
            code = code << 4 | static_cast<unsigned>(d);
        }
        if (code >= 0x20 && code != 0x7F)
            return false; // only control characters are written this way
        out += static_cast<char>(code);
        i_ += 4;
        return true;
    }

    std::string_view t_;
    std::size_t i_ = 0;
};
