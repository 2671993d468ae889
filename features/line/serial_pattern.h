// The pattern a plan sets for its units' serials, in the usual regular-expression syntax
// (literals, ., [classes], \d \w \s and their negations, groups, |, * + ? {n,m}, ^ and $), matched
// against the whole serial in time linear in its length: the pattern is compiled to an automaton
// that is run over all its states at once, never by trying one path and backing up. A scanner
// that sends a long or odd label therefore cannot stall the window, whatever the pattern.
// What would need backing up (back-references, look-ahead, word boundaries) is refused when the
// plan is read, as is a pattern whose automaton would grow past a bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class serial_pattern {
  public:
    // The pattern, or why it cannot be one, in words for the plan's author.
    static std::variant<serial_pattern, std::string> compile(std::string_view text);

    // Whether the pattern matches all of `subject`, read as UTF-8 (a byte that is not UTF-8
    // is one character of its own).
    bool matches(std::string_view subject) const;

    // Bounds on what a plan may write: the pattern's length in bytes and the automaton's size.
    static constexpr std::size_t max_text = 512;
    static constexpr std::size_t max_states = 4096;

  private:
    struct range {
        char32_t low, high;
    };
    enum class op : std::uint8_t { character, split, jump, at_start, at_end, match };
    struct state {
        state(op w) : what(w) {}
        op what;
        bool negated = false;           // character: matches what the ranges do not
        std::uint32_t ranges_begin = 0; // character: ranges_[begin, end)
        std::uint32_t ranges_end = 0;
        std::uint32_t next = 0, other = 0; // split: both; jump: next
    };

    serial_pattern() = default;
    friend class pattern_compiler;

    bool takes(const state& s, char32_t c) const;
    // Adds to `list` the states that read a character or match, reached from `from` without
    // reading one; `seen` marks with `generation` what this step already holds.
    void follow(std::vector<std::uint32_t>& list, std::vector<std::uint32_t>& seen,
                std::vector<std::uint32_t>& pending, std::uint32_t generation, std::uint32_t from,
                bool at_start, bool at_end) const;

    std::vector<state> states_;
    std::vector<range> ranges_;
};
