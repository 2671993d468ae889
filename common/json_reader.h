// A reader for the small JSON arrays the records keep (items, switch faults, findings): exactly
// the shapes this program writes, with any blanks between the tokens.
#pragma once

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

  private:
    std::string_view t_;
    std::size_t i_ = 0;
};
