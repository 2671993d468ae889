// The serial pattern: what it takes and refuses, the same answers as an independent engine
// on generated patterns, and labels that make a backtracking engine run for ever.
#include "features/line/serial_pattern.h"
#include "features/line/test_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>

namespace {

// Checks the pattern compiler and matcher from four sides: fixed tables of matches and refusals,
// random patterns compared with std::regex, labels with a huge number of possible splits, and a
// test plan that carries a pattern. Compiling gives either a pattern or a string with the reason
// for refusing it, and the two helpers each take one side of that result. The tests share no
// state, so each can run alone.
serial_pattern compiled(const std::string& text) {
    auto p = serial_pattern::compile(text);
    if (const auto* why = std::get_if<std::string>(&p))
        ADD_FAILURE() << "'" << text << "' refused: " << *why;
    // ADD_FAILURE does not leave the function, so after a refusal this std::get throws
    // std::bad_variant_access. That ends the test with the reason already logged.
    return std::get<serial_pattern>(std::move(p));
}

// Empty means the pattern was accepted.
std::string refusal(const std::string& text) {
    auto p = serial_pattern::compile(text);
    const auto* why = std::get_if<std::string>(&p);
    return why ? *why : std::string();
}

} // namespace

TEST(SerialPattern, MatchesTheWholeSerial) {
    // In a C++ string a hex escape takes in every hex digit that follows it. "\xFFZ" ends where it
    // should because Z is not one; before a letter from A to F the literal would have to be split.
    // The rows "(a|)+b" and "(a*)*b" repeat a group that can match nothing, which must not keep
    // the matcher going round.
    const struct {
        const char* pattern;
        const char* serial;
        bool matches;
    } cases[] = {
        {"^[A-Z0-9]{8,16}$", "AB12CD34", true},
        {"^[A-Z0-9]{8,16}$", "AB12CD3", false},
        {"^[A-Z0-9]{8,16}$", "AB12CD34EF56GH78X", false},
        {"^[A-Z0-9]{8,16}$", "ab12cd34", false},
        {"[A-Z]{2}\\d{4}", "XY2024", true},
        {"[A-Z]{2}\\d{4}", "XY2024-", false}, // no anchors: still the whole serial
        {"SN-(?:A|B)\\d+", "SN-B7", true},
        {"SN-(A|B)\\d+", "SN-C7", false},
        {"", "", true},
        {"", "A", false},
        {"a*", "", true},
        {"[^-]+", "\xE6\xB8\xAC\xE8\xA9\xA6", true}, // two Chinese characters
        {"^..$", "\xE6\xB8\xAC\xE8\xA9\xA6", true},  // one character each, not six bytes
        {"\\u6E2C.", "\xE6\xB8\xAC\xE8\xA9\xA6", true},
        {"[\\D]+", "AB-", true},
        {"[^\\d]+", "AB1", false},
        {"\\x41\\.\\-", "A.-", true},
        {"a{3}", "aaa", true},
        {"a{3}", "aaaa", false},
        {"a{2,}", "aaaaaa", true},
        {"(a|)+b", "aab", true},
        {"(a*)*b", "aaab", true},
        {"^$|X", "", true},
        {"a$b", "ab", false},
        {"[\\]a]", "]", true},
        {"[]a]", "]", false}, // an empty class, then "a]"
        {"a]}", "a]}", true},
        {"A.*Z", "A\xFFZ", true}, // a stray byte is a character of its own
        {"A[a-z]Z", "A\xFFZ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compiled(c.pattern).matches(c.serial), c.matches)
            << c.pattern << " on " << c.serial;
}

TEST(SerialPattern, RefusesWhatWouldNeedBackingUpOrNoBound) {
    // The second column is a fragment of the reason, not its full wording. The pattern is a
    // std::string because the row of 600 letters is built at run time.
    const struct {
        std::string pattern;
        const char* says;
    } cases[] = {
        {"(a)\\1", "back-references"},
        {"a(?=b)", "look-ahead"},
        {"a(?!b)", "look-ahead"},
        {"(?<x>a)", "look-ahead"},
        {"\\bA", "word boundaries"},
        {"\\q", "no escape"},
        {"*a", "repeats nothing"},
        {"a**", "quantifier follows"},
        {"^*", "cannot be repeated"},
        {"(ab", "not closed"},
        {"ab)", "closes no group"},
        {"[ab", "not closed"},
        {"[z-a]", "backwards"},
        {"[\\d-z]", "two characters"},
        {"a{3,2}", "backwards"},
        {"a{x}", "needs a count"},
        {"a{2", "not closed"},
        {"a{1001}", "above 1000"},
        {"\\x4", "hex digits"},
        {"abc\\", "ends in"},
        {"(a{1000}){1000}", "more than"},
        {"((a|b){100}){100}", "more than"},
        {std::string(600, 'a'), "longer than"},
        {"A\xFF", "no UTF-8"},
    };
    for (const auto& c : cases) {
        const std::string why = refusal(c.pattern);
        // An accepted pattern gives an empty reason, in which no fragment is found, so the row
        // fails then too.
        EXPECT_NE(why.find(c.says), std::string::npos)
            << "'" << c.pattern << "' gave '" << why << "'";
    }
}

// Patterns from a small grammar, each answer checked against the standard library's engine
// on every short subject over the alphabet (short enough that backing up costs nothing).
TEST(SerialPattern, AgreesWithAnIndependentEngineOnGeneratedPatterns) {
    // The fixed seed makes a failing pattern come up again on the next run of the same build.
    std::mt19937 random(20270103);
    // Gives 0 to n - 1; n must be above zero. The bounds 9 and 8 used below are the lengths of the
    // two tables and must change with them.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::function<std::string(int)> pattern = [&](int depth) -> std::string {
        static const char* atoms[] = {"a", "b", "-", ".", "[ab]", "[^a]", "\\d", "[0-1b]", "\\w"};
        std::string out;
        const int pieces = 1 + pick(3);
        for (int i = 0; i < pieces; ++i) {
            // Only a group goes one level down, so depth limits the nesting. The brackets make the
            // quantifier added next apply to the whole group.
            std::string atom =
                depth > 0 && pick(3) == 0 ? "(?:" + pattern(depth - 1) + ")" : atoms[pick(9)];
            static const char* quantifiers[] = {"", "", "*", "+", "?", "{2}", "{0,2}", "{1,}"};
            out += atom + quantifiers[pick(8)];
        }
        // At depth 0 the right-hand side is made at depth 0 again, so here it is the one-in-four
        // chance, not the depth, that ends the recursion.
        if (pick(4) == 0)
            out += "|" + pattern(depth > 0 ? depth - 1 : 0);
        return out;
    };
    std::vector<std::string> subjects{""};
    for (std::size_t length = 1, from = 0; length <= 4; ++length) {
        // The end is fixed before the loop because the loop appends to the same vector. Each round
        // extends just the strings of the round before: 1, 4, 16, 64 and 256 strings, 341 in all.
        const std::size_t to = subjects.size();
        for (std::size_t i = from; i < to; ++i)
            for (const char c : std::string("ab1-"))
                subjects.push_back(subjects[i] + c);
        from = to;
    }
    int compared = 0;
    for (int n = 0; n < 400; ++n) {
        // With an alternative at the top level, an anchor belongs to one branch only: "^" before
        // "a|b" anchors just the a.
        const std::string text = (pick(3) == 0 ? "^" : "") + pattern(2) + (pick(3) == 0 ? "$" : "");
        const serial_pattern ours = compiled(text);
        const std::regex theirs(text, std::regex::ECMAScript);
        for (const std::string& s : subjects) {
            ASSERT_EQ(ours.matches(s), std::regex_match(s, theirs)) << text << " on '" << s << "'";
            ++compared;
        }
    }
    // 136,400 comparisons. A disagreement leaves the test earlier, so this count guards against
    // loops that quietly cover less.
    EXPECT_EQ(compared, 400 * 341);
}

// Each of these takes a backtracking engine longer than a shift on a 64-character label that
// almost matches; here each is answered, and right.
TEST(SerialPattern, HostileLabelsAreAnsweredAtOnce) {
    // 63 letters can be cut into non-empty runs in 2^62 ways, and an engine that backs up may try
    // them all before it gives up on the last character. No time is measured here: such an engine
    // would show as a test that does not end.
    const std::string near(63, 'a');
    const struct {
        const char* pattern;
        std::string serial;
        bool matches;
    } cases[] = {
        {"^([a-z0-9]+-?)+$", near + "!", false},
        {"^([a-z0-9]+-?)+$", near + "-", true},
        {"(a*)*b", near, false},
        {"(a|aa)+$", near + "b", false},
        {"(a|a)+c", near, false},
        {"^(\\w+\\s?)*$", near + "#", false},
        {"(.*a){12}", near, true},
        {"(.*a){12}b", near, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compiled(c.pattern).matches(c.serial), c.matches) << c.pattern;
}

// The plan refuses, when it is read, a pattern this program cannot match in bounded time.
TEST(SerialPattern, APlanWithAPatternItCannotTakeIsRefusedWhenRead) {
    const plan_reading refused = parse_test_plan(
        "[mouse]\nbuttons = left\n[unit]\nserial_pattern = ^(\\w+)-\\1$\n", "testplan.ini");
    EXPECT_FALSE(refused.plan);
    // serial_pattern stands on the fourth line of the plan text; the error must give both the
    // place and the compiler's reason.
    EXPECT_NE(refused.error.find("line 4"), std::string::npos) << refused.error;
    EXPECT_NE(refused.error.find("back-references"), std::string::npos) << refused.error;

    const plan_reading taken = parse_test_plan(
        "[mouse]\nbuttons = left\n[unit]\nserial_pattern = ^([a-z0-9]+-?)+$\n", "testplan.ini");
    // ASSERT, because the lines below reach through the plan.
    ASSERT_TRUE(taken.plan) << taken.error;
    EXPECT_FALSE(taken.plan->serial.matches(std::string(63, 'a') + "!"));
    // Three rounds of the group: "ab-", "12-" and "cd", the last without its optional dash.
    EXPECT_TRUE(taken.plan->serial.matches("ab-12-cd"));
}
