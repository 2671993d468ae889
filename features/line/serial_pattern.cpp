/*
 * Turns the text of a pattern into a tree of nodes, flattens the tree into an array of numbered
 * states, and runs that array over a subject. Parsing descends from alternatives() through
 * sequence() and atom() into groups and classes, consuming rest_ from the front. Emission starts
 * once the whole tree stands, because class ranges are shared by node address. A match begins at
 * state 0 and moves a list of live states forward one character at a time; takes() relies on the
 * sorted, merged ranges that emit() writes.
 */
#include "features/line/serial_pattern.h"

#include "common/strings.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace {

// A byte that is no UTF-8 becomes a character above Unicode, which only `.` and negated
// classes take.
constexpr char32_t stray_byte_base = 0x110000;

// Takes one character off the front of `s`, which must not be empty, since even the stray-byte
// case reads the first byte. The bytes E5 B7 A5 give 0x5 << 12 | 0x37 << 6 | 0x25 = 0x5DE5.
char32_t decode_one(std::string_view& s) {
    const std::size_t n = utf8_sequence(s);
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(s[i] & 0xFF); };
    char32_t c = 0;
    switch (n) {
    case 0:
        c = stray_byte_base + byte(0);
        break;
    case 1:
        c = byte(0);
        break;
    case 2:
        c = (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        break;
    case 3:
        c = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        break;
    default:
        c = (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
            (byte(3) & 0x3F);
        break;
    }
    // A stray byte has length 0 but must still be consumed, or the loop in matches() would never
    // get past it.
    s.remove_prefix(n == 0 ? 1 : n);
    return c;
}

struct char_range {
    char32_t low, high;
};
using char_set = std::vector<char_range>;

const char_set digits{{'0', '9'}};
const char_set word{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
// The same characters as ECMAScript's \s, so the no-break space and U+FEFF count as space too.
const char_set space{{'\t', '\r'},     {' ', ' '},       {0xA0, 0xA0},     {0x1680, 0x1680},
                     {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                     {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
const char_set line_ends{{'\n', '\n'}, {'\r', '\r'}, {0x2028, 0x2029}};

// One piece of the parsed pattern.
struct node {
    enum kind_t { characters, sequence, either, repeat, at_start, at_end } kind;
    explicit node(kind_t k, char_set s = {}, bool negate = false)
        : kind(k), set(std::move(s)), negated(negate) {}
    char_set set; // characters
    bool negated = false;
    std::vector<node> parts;  // sequence, either: the parts; repeat: the one repeated
    int least = 0, most = -1; // repeat; most -1: no bound
};

constexpr int max_count = 1000;

} // namespace

// Reads the pattern into nodes and writes the nodes as automaton states.
class pattern_compiler {
  public:
    explicit pattern_compiler(std::string_view text) : rest_(text) {}

    std::variant<serial_pattern, std::string> run() {
        if (rest_.size() > serial_pattern::max_text)
            return "it is longer than " + std::to_string(serial_pattern::max_text) + " bytes";
        // Checked over the whole text up front, so decode_one() never yields a stray-byte
        // character while the pattern is parsed.
        for (std::string_view s = rest_; !s.empty(); s.remove_prefix(utf8_sequence(s)))
            if (utf8_sequence(s) == 0)
                return std::string("it is no UTF-8");
        node whole = alternatives();
        // error_ has to be looked at before rest_: fail() empties rest_, so a failed parse would
        // otherwise look like a finished one.
        if (!error_.empty())
            return error_;
        if (!rest_.empty())
            return std::string(rest_.front() == ')' ? "a ')' closes no group"
                                                    : "it does not end where it should");
        emit(whole);
        push({serial_pattern::op::match});
        if (too_large_)
            return "it would need more than " + std::to_string(serial_pattern::max_states) +
                   " states (fewer or smaller counts)";
        return std::move(out_);
    }

  private:
    using op = serial_pattern::op;

    // Keeps the first reason and empties rest_, which makes the parsing loops stop. Later failures
    // on the way out, such as group() finding no ')', then leave that first reason in place.
    bool fail(std::string why) {
        if (error_.empty())
            error_ = std::move(why);
        rest_ = {};
        return false;
    }
    bool at(char c) const { return !rest_.empty() && rest_.front() == c; }
    bool take(char c) {
        if (!at(c))
            return false;
        rest_.remove_prefix(1);
        return true;
    }

    // A pattern without '|' gives its sequence back as is, so an either node has at least two
    // parts and emit_either() can rely on parts.back().
    node alternatives() {
        node first = sequence();
        if (!at('|'))
            return first;
        node out{node::either, {}};
        out.parts.push_back(std::move(first));
        while (take('|'))
            out.parts.push_back(sequence());
        return out;
    }

    // Stops before '|' or ')' and leaves it to the caller. No pieces at all is valid: in "a|" the
    // second part emits no states and so matches the empty text.
    node sequence() {
        node out{node::sequence, {}};
        while (!rest_.empty() && !at('|') && !at(')')) {
            std::optional<node> piece = atom();
            if (!piece)
                break;
            if (!quantify(*piece))
                break;
            out.parts.push_back(std::move(*piece));
        }
        return out;
    }

    std::optional<node> atom() {
        const char c = rest_.front();
        if (c == '*' || c == '+' || c == '?' || c == '{') {
            fail(std::string("'") + c + "' repeats nothing");
            return std::nullopt;
        }
        if (c != '^' && c != '$' && c != '.' && c != '(' && c != '[' && c != '\\') {
            const char32_t literal = decode_one(rest_);
            return node(node::characters, {{literal, literal}});
        }
        rest_.remove_prefix(1);
        switch (c) {
        case '^':
            return node(node::at_start);
        case '$':
            return node(node::at_end);
        case '.':
            return node(node::characters, line_ends, true);
        case '(':
            return group();
        case '[':
            return bracket();
        default:
            return escape();
        }
    }

    // The '(' is already consumed. "(?:" and "(" both give the inner node itself, since nothing is
    // captured, and a quantifier that follows applies to the whole group.
    std::optional<node> group() {
        if (take('?')) {
            if (!take(':')) {
                fail("look-ahead and look-behind ('(?=', '(?!', '(?<') are not taken");
                return std::nullopt;
            }
        }
        node inner = alternatives();
        if (!take(')')) {
            fail("a '(' is not closed");
            return std::nullopt;
        }
        return inner;
    }

    // The escapes both inside and outside a class; nullopt after a failure.
    std::optional<node> escape(bool in_class = false) {
        if (rest_.empty()) {
            fail("it ends in a '\\'");
            return std::nullopt;
        }
        const char c = rest_.front();
        const auto set = [&](const char_set& s, bool negated) {
            rest_.remove_prefix(1);
            return node(node::characters, s, negated);
        };
        const auto one = [](char32_t v) { return node(node::characters, {{v, v}}); };
        switch (c) {
        case 'd':
        case 'D':
            return set(digits, c == 'D');
        case 'w':
        case 'W':
            return set(word, c == 'W');
        case 's':
        case 'S':
            return set(space, c == 'S');
        case 't':
            return set({{'\t', '\t'}}, false);
        case 'n':
            return set({{'\n', '\n'}}, false);
        case 'r':
            return set({{'\r', '\r'}}, false);
        case 'f':
            return set({{'\f', '\f'}}, false);
        case 'v':
            return set({{'\v', '\v'}}, false);
        case 'x':
        case 'u': {
            rest_.remove_prefix(1);
            const std::size_t width = c == 'x' ? 2 : 4;
            char32_t v = 0;
            for (std::size_t i = 0; i < width; ++i) {
                const int d = rest_.empty() ? -1 : hex_digit(rest_.front());
                if (d < 0) {
                    fail(std::string("'\\") + c + "' needs " + std::to_string(width) +
                         " hex digits");
                    return std::nullopt;
                }
                v = v << 4 | static_cast<char32_t>(d);
                rest_.remove_prefix(1);
            }
            return one(v);
        }
        default:
            break;
        }
        if (in_class && c == 'b') { // backspace, as inside a class it always was
            rest_.remove_prefix(1);
            return one(0x08);
        }
        if (c == '0' && (rest_.size() < 2 || rest_[1] < '0' || rest_[1] > '9')) {
            rest_.remove_prefix(1);
            return one(0);
        }
        if (c >= '0' && c <= '9') {
            fail("back-references ('\\" + std::string(1, c) + "') are not taken");
            return std::nullopt;
        }
        if (c == 'b' || c == 'B') {
            fail("word boundaries ('\\b', '\\B') are not taken");
            return std::nullopt;
        }
        const auto u = static_cast<unsigned char>(c);
        // Unknown letters are reported instead of standing for themselves. A byte from 0x80 up is
        // just the first of a multi-byte character, so it is refused too. What falls through, such
        // as \. or \], is literal.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || u >= 0x80) {
            fail("'\\" + std::string(1, c) + "' is no escape this pattern takes");
            return std::nullopt;
        }
        rest_.remove_prefix(1);
        return one(static_cast<char32_t>(u));
    }

    // One member of a class: a character, or a set such as \d (`single` false).
    struct member {
        char_set set;
        bool single = true, negated = false;
    };
    std::optional<member> class_member() {
        if (!take('\\')) {
            const char32_t c = decode_one(rest_);
            return member{{{c, c}}};
        }
        std::optional<node> n = escape(true);
        if (!n)
            return std::nullopt;
        // \d is one range too, but from '0' to '9', so comparing both ends is what tells it from a
        // single character. \t passes and may start a range.
        const bool single = !n->negated && n->set.size() == 1 && n->set[0].low == n->set[0].high;
        return member{n->set, single, n->negated};
    }

    // "[]" gives an empty set, which takes no character, and "[^]" its negation, which takes every
    // one, line ends included.
    std::optional<node> bracket() {
        node out(node::characters);
        out.negated = take('^');
        std::vector<node> negated_sets; // \D, \W, \S inside a class
        while (!at(']')) {
            if (rest_.empty()) {
                fail("a '[' is not closed");
                return std::nullopt;
            }
            std::optional<member> low = class_member();
            if (!low)
                return std::nullopt;
            // A '-' makes a range only between two members. In "[a-]" the ']' behind it leaves it
            // a literal, and in "[-a]" it is read as the first member.
            if (at('-') && rest_.size() > 1 && rest_[1] != ']') {
                rest_.remove_prefix(1);
                std::optional<member> high = class_member();
                if (!high)
                    return std::nullopt;
                if (!low->single || !high->single) {
                    fail("a range in a class runs between two characters, not a set like \\d");
                    return std::nullopt;
                }
                if (high->set[0].low < low->set[0].low) {
                    fail("a range in a class runs backwards");
                    return std::nullopt;
                }
                out.set.push_back({low->set[0].low, high->set[0].low});
                continue;
            }
            // The class has one negated flag for all its members, so \D in "[\D5]" cannot keep its
            // own; it is written out as the ranges it covers.
            if (low->negated)
                add_complement(out.set, low->set);
            else
                out.set.insert(out.set.end(), low->set.begin(), low->set.end());
        }
        rest_.remove_prefix(1);
        return out;
    }

    // Walks the sorted ranges and adds the gaps between them. For \D, whose set is 0x30 to 0x39,
    // that gives 0 to 0x2F and 0x3A to 0x1100FF. The top is the highest stray-byte character, so
    // \D takes those bytes inside a class as it does outside.
    static void add_complement(char_set& into, char_set of) {
        std::sort(of.begin(), of.end(), [](auto a, auto b) { return a.low < b.low; });
        char32_t next = 0;
        for (const char_range& r : of) {
            if (r.low > next)
                into.push_back({next, r.low - 1});
            next = std::max<char32_t>(next, r.high + 1);
        }
        into.push_back({next, stray_byte_base + 0xFF});
    }

    // A quantifier after `piece`, if one follows; false after a failure.
    bool quantify(node& piece) {
        int least = 0, most = -1;
        if (take('*')) {
        } else if (take('+')) {
            least = 1;
        } else if (take('?')) {
            most = 1;
        } else if (at('{')) {
            if (!count(least, most))
                return false;
        } else {
            return true;
        }
        take('?'); // a lazy quantifier matches the same whole serials
        if (at('*') || at('+') || at('?') || at('{'))
            return fail("a quantifier follows a quantifier");
        if (piece.kind == node::at_start || piece.kind == node::at_end)
            return fail("'^' and '$' cannot be repeated");
        node r{node::repeat, {}};
        r.least = least;
        r.most = most;
        r.parts.push_back(std::move(piece));
        piece = std::move(r);
        return true;
    }

    // Reads {8} as 8 to 8, {8,} as 8 with no upper bound and {8,16} as written. A '{' without a
    // number is a failure here, not a literal.
    bool count(int& least, int& most) {
        rest_.remove_prefix(1);
        const auto number = [&](int& into) {
            if (rest_.empty() || rest_.front() < '0' || rest_.front() > '9')
                return false;
            into = 0;
            while (!rest_.empty() && rest_.front() >= '0' && rest_.front() <= '9') {
                // Clamped at 1001, one above the limit: "99999" goes 9, 99, 999, 1001, 1001, so a
                // long number cannot overflow yet is still seen as too large below.
                into = std::min(into * 10 + (rest_.front() - '0'), max_count + 1);
                rest_.remove_prefix(1);
            }
            return true;
        };
        if (!number(least))
            return fail("a '{' needs a count, as in {8} or {8,16}");
        most = least;
        if (take(',')) {
            most = -1;
            if (!at('}') && !number(most))
                return fail("a '{' needs a count, as in {8} or {8,16}");
        }
        if (!take('}'))
            return fail("a count's '{' is not closed");
        if (least > max_count || most > max_count)
            return fail("a count is above " + std::to_string(max_count));
        if (most >= 0 && most < least)
            return fail("a count's bounds run backwards");
        return true;
    }

    std::uint32_t here() const { return static_cast<std::uint32_t>(out_.states_.size()); }

    // Returns the new state's index. There is room for max_states plus the closing match state;
    // past that nothing is stored, and the index returned lies just beyond the array, where
    // patch() ignores it.
    std::uint32_t push(serial_pattern::state s) {
        if (out_.states_.size() >= serial_pattern::max_states + 1) {
            too_large_ = true;
            return here();
        }
        // These go on to the state right after them, so a sequence needs no jumps. Splits and
        // jumps get their targets from patch().
        if (s.what == op::character || s.what == op::at_start || s.what == op::at_end)
            s.next = here() + 1;
        out_.states_.push_back(s);
        return here() - 1;
    }

    void emit(const node& n) {
        if (too_large_)
            return;
        switch (n.kind) {
        case node::characters: {
            serial_pattern::state s{op::character};
            s.negated = n.negated;
            // A class's ranges once, sorted and merged, whatever repeats it: the states of a
            // count share them, and a character is looked up in them by halving.
            auto [known, added] = classes_.try_emplace(&n);
            // A repeat emits the same node several times, and the node's address finds its span
            // again. This holds because the tree no longer changes while it is emitted.
            if (added) {
                known->second.first = static_cast<std::uint32_t>(out_.ranges_.size());
                char_set merged = n.set;
                std::sort(merged.begin(), merged.end(),
                          [](const char_range& a, const char_range& b) { return a.low < b.low; });
                for (const char_range& r : merged) {
                    // The size check keeps a class from merging into the last range of the class
                    // before it. Touching ranges merge as well: a-c, b-f and g become a-g.
                    if (out_.ranges_.size() > known->second.first &&
                        r.low <= out_.ranges_.back().high + 1)
                        out_.ranges_.back().high = std::max(out_.ranges_.back().high, r.high);
                    else
                        out_.ranges_.push_back({r.low, r.high});
                }
                known->second.second = static_cast<std::uint32_t>(out_.ranges_.size());
            }
            s.ranges_begin = known->second.first;
            s.ranges_end = known->second.second;
            push(s);
            break;
        }
        case node::at_start:
            push({op::at_start});
            break;
        case node::at_end:
            push({op::at_end});
            break;
        case node::sequence:
            for (const node& part : n.parts)
                emit(part);
            break;
        case node::either:
            emit_either(n);
            break;
        case node::repeat:
            emit_repeat(n);
            break;
        }
    }

    // For a|b, state 0 splits to 1 or 3, 1 reads a, 2 jumps to 4, 3 reads b, and 4 is whatever
    // follows. The jumps are patched last, when the end is known.
    void emit_either(const node& n) {
        std::vector<std::uint32_t> jumps;
        for (std::size_t i = 0; i + 1 < n.parts.size() && !too_large_; ++i) {
            const std::uint32_t split = push({op::split});
            emit(n.parts[i]);
            jumps.push_back(push({op::jump}));
            patch(split, split + 1, here());
        }
        emit(n.parts.back());
        for (const std::uint32_t j : jumps)
            patch(j, here(), 0);
    }

    // The required copies come first. a{2,} gives a, a, a split at 2 to 3 or 5, a, and a jump at 4
    // back to 2. a{2,4} gives a, a, then two more a, each behind a split that can leave for the
    // end.
    void emit_repeat(const node& n) {
        const node& part = n.parts.front();
        for (int i = 0; i < n.least && !too_large_; ++i)
            emit(part);
        if (n.most < 0) {
            const std::uint32_t loop = push({op::split});
            emit(part);
            patch(push({op::jump}), loop, 0);
            patch(loop, loop + 1, here());
            return;
        }
        std::vector<std::uint32_t> splits;
        for (int i = n.least; i < n.most && !too_large_; ++i) {
            splits.push_back(push({op::split}));
            emit(part);
        }
        for (const std::uint32_t s : splits)
            patch(s, s + 1, here());
    }

    void patch(std::uint32_t at, std::uint32_t next, std::uint32_t other) {
        if (at >= out_.states_.size())
            return; // past the bound: the pattern is refused anyway
        out_.states_[at].next = next;
        out_.states_[at].other = other;
    }

    std::string_view rest_;
    std::string error_;
    bool too_large_ = false;
    serial_pattern out_;
    std::map<const node*, std::pair<std::uint32_t, std::uint32_t>> classes_; // ranges_ spans
};

std::variant<serial_pattern, std::string> serial_pattern::compile(std::string_view text) {
    return pattern_compiler(text).run();
}

// With the ranges a-c and x-z, 'm' finds x-z, whose low end is above it, so it is outside. An
// empty class finds no range, and its negation therefore takes every character.
bool serial_pattern::takes(const state& s, char32_t c) const {
    const auto begin = ranges_.begin() + s.ranges_begin, end = ranges_.begin() + s.ranges_end;
    // The first range that ends at or past c, sorted and apart as they are.
    const auto at =
        std::lower_bound(begin, end, c, [](const range& r, char32_t v) { return r.high < v; });
    const bool inside = at != end && at->low <= c;
    return inside != s.negated;
}

// Walks splits, jumps and anchors with `pending` as an explicit stack. Both anchor flags stay the
// same for a whole step, so one visit settles a state for that step.
void serial_pattern::follow(std::vector<std::uint32_t>& list, std::vector<std::uint32_t>& seen,
                            std::vector<std::uint32_t>& pending, std::uint32_t generation,
                            std::uint32_t from, bool at_start, bool at_end) const {
    pending.assign(1, from);
    while (!pending.empty()) {
        const std::uint32_t at = pending.back();
        pending.pop_back();
        // Besides saving work, this ends the walk on loops that read nothing, as in (a*)*.
        if (seen[at] == generation)
            continue;
        seen[at] = generation;
        const state& s = states_[at];
        switch (s.what) {
        case op::character:
        case op::match:
            list.push_back(at);
            break;
        case op::split:
            pending.push_back(s.other);
            pending.push_back(s.next);
            break;
        case op::jump:
            pending.push_back(s.next);
            break;
        case op::at_start:
            if (at_start)
                pending.push_back(s.next);
            break;
        case op::at_end:
            if (at_end)
                pending.push_back(s.next);
            break;
        }
    }
}

// The working lists are local, so a match leaves the compiled pattern untouched. For a|b on "ab",
// the first character leads to the match state, the second finds no state that reads it, and the
// empty list makes the result false.
bool serial_pattern::matches(std::string_view subject) const {
    std::vector<std::uint32_t> seen(states_.size(), 0), pending, now, next;
    // Starts at 1 because `seen` is filled with 0; starting at 0 would mark the states as already
    // visited.
    std::uint32_t generation = 1;
    follow(now, seen, pending, generation, 0, true, subject.empty());
    while (!subject.empty() && !now.empty()) {
        // Decoding shortens `subject` first, so subject.empty() below tells follow() whether this
        // character was the last, which is when '$' may be passed.
        const char32_t c = decode_one(subject);
        next.clear();
        ++generation;
        for (const std::uint32_t at : now)
            if (states_[at].what == op::character && takes(states_[at], c))
                follow(next, seen, pending, generation, states_[at].next, false, subject.empty());
        now.swap(next);
    }
    // The loop also stops when no state is left, possibly with text remaining, hence the check for
    // both.
    return subject.empty() && std::any_of(now.begin(), now.end(), [&](std::uint32_t at) {
               return states_[at].what == op::match;
           });
}
