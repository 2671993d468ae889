// Report timing and switch faults, on recordings written for the purpose, real recordings and
// streams made here with figures computed independently.
#include "features/timing/analysis_output.h"
#include "features/timing/figure_trust.h"
#include "features/timing/timing_analysis.h"
#include "features/timing/timing_page.h"
#include "platform/recording/evdev_frame.h"
#include "platform/recording/replay_source.h"
#include "test_files.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <sstream>
#include <tuple>

namespace {

// A recording through the framer and the analysis, as `--analyze` reads it.
timing_analysis analyse(const std::string& text, switch_settings settings = {}) {
    timing_analysis a(settings);
    platform::evdev_framer framer(1);
    std::vector<raw_packet> out;
    for (const auto& e : platform::parse_evemu(text).events) {
        const auto ms = static_cast<std::uint32_t>((e.time_us + 1'000'000) / 1000);
        framer.feed({ms, e.type, e.code, e.value, e.stamp(1'000'000)}, out);
        for (const raw_packet& p : out)
            a.on_packet(p);
        out.clear();
    }
    return a;
}

std::string fixture(const char* name) {
    return read_test_file(std::string(TESTAP_TEST_DATA) + "/" + name);
}

TEST(switch_faults, a_quick_re_press_is_chatter_on_that_button_only) {
    const auto a = analyse(fixture("chatter-buttons.events"));
    EXPECT_EQ(a.button_chatter(0), 1) << "left, re-pressed after 4 ms";
    EXPECT_EQ(a.button_chatter(1), 0) << "right, re-pressed after 40 ms";
    EXPECT_TRUE(a.any_fault());
    const auto lenient = analyse(fixture("chatter-buttons.events"), {3, 30});
    EXPECT_EQ(lenient.button_chatter(0), 0) << "the threshold is a setting";
}

TEST(switch_faults, a_step_against_its_neighbours_within_30_ms_is_one_bounce) {
    const auto a = analyse(fixture("wheel-bounce.events"));
    EXPECT_EQ(a.wheel_bounces(), 1);
}

TEST(switch_faults, a_syn_dropped_is_one_lost_report) {
    const auto a = analyse(fixture("syn-dropped.events"));
    EXPECT_EQ(a.figures().lost, 1u);
    EXPECT_TRUE(a.any_fault());
}

TEST(switch_faults, key_chatter_spares_repeat_slow_presses_and_fast_typing) {
    const auto a = analyse(fixture("key-chatter.events"));
    EXPECT_EQ(a.key_chatter(), (std::map<std::uint32_t, int>{{0x1E, 1}})) << "A only";
    EXPECT_EQ(a.last_chattering_key(), 0x1Eu);
    key_table keys;
    keys.key_count = 1;
    keys.keys[0].name = "A";
    keys.keys[0].code = 0x1E;
    EXPECT_NE(timing_text(a, &keys).find("key chatter        A (0x1E): 1"), std::string::npos);
    // A was held 50, 65 and 10 ms; the third press came 5 ms after the second release.
    const std::string json = timing_json(a, nullptr);
    EXPECT_NE(json.find(R"({"name":"key 0x1E","scan_code":30,"chatter":1,"intervals_us":[5000],)"
                        R"("presses":3,"hold_min_us":10000,"hold_median_us":50000,)"
                        R"("hold_max_us":65000})"),
              std::string::npos)
        << json;
    // A and S together at 5 s; D's auto-repeat is no press of its own.
    EXPECT_NE(json.find(R"("keyboard":{"most_held":2,"lost_presses":0,)"), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("scan_code":32,"chatter":0,"intervals_us":[],"presses":1,)"),
              std::string::npos)
        << json;
}

TEST(report_timing, a_clean_real_mouse_has_no_fault) {
    const auto a = analyse(read_test_file(std::string(TESTAP_DEVICE_DATA) +
                                          "/evemu/Saitek_Cyborg_R.A.T.5_Mouse.events"));
    EXPECT_FALSE(a.any_fault());
    const interval_figures f = a.figures();
    EXPECT_GT(f.intervals, 500u);
    EXPECT_NEAR(f.median_us, 2000, 100) << "about 500 reports a second while it moves";
}

// Figures worked out by hand for each fixture. Pauses are the intervals over twice the median
// of all; the median, the nearest-rank percentiles, the spread (of the whole, not of a sample)
// and the rate are of the rest.
TEST(report_timing, figures_match_known_answers) {
    struct known {
        const char* name;
        std::vector<std::uint32_t> intervals;
        std::uint64_t pauses;
        double pause_total_us, median_us, p1_us, p99_us, stddev_us, longest_gap_us, rate_hz;
    };
    const known cases[] = {
        {"a clean 1000 Hz", std::vector<std::uint32_t>(2000, 1000), 0, 0, 1000, 1000, 1000, 0, 1000,
         1000},
        // Sorted 120 124 125x6 126 130 250: 250 is not over twice 125. The 99th percentile is
        // the 11th of 11 by nearest rank (interpolation would say 238.4). Mean 1500 / 11.
        {"8000 Hz with a late one",
         {125, 125, 130, 120, 125, 250, 125, 125, 124, 126, 125},
         0,
         0,
         125,
         120,
         250,
         36.00068869864658,
         250,
         7333.333333333333},
        // The 8000 is a pause; of the eight left (3 997 1000x6) the median is the mean of the
        // 4th and 5th, the mean 7000 / 8 = 875, the spread sqrt(869018 / 8).
        {"a gap and a burst",
         {1000, 1000, 8000, 1000, 1000, 1000, 3, 997, 1000},
         1,
         8000,
         1000,
         3,
         1000,
         329.58648333935054,
         8000,
         1142.857142857143},
    };
    for (const known& c : cases) {
        SCOPED_TRACE(c.name);
        timing_analysis a;
        std::uint64_t t = 5'000'000;
        mouse_packet m;
        m.device = 1;
        m.dx = 1;
        a.on_packet({0, m, t});
        for (const std::uint32_t i : c.intervals)
            a.on_packet({0, m, t += i});
        const interval_figures f = a.figures();
        EXPECT_EQ(f.intervals, c.intervals.size());
        EXPECT_EQ(f.pauses, c.pauses);
        EXPECT_DOUBLE_EQ(f.pause_total_us, c.pause_total_us);
        EXPECT_DOUBLE_EQ(f.median_us, c.median_us);
        EXPECT_DOUBLE_EQ(f.p1_us, c.p1_us);
        EXPECT_DOUBLE_EQ(f.p99_us, c.p99_us);
        EXPECT_NEAR(f.stddev_us, c.stddev_us, 1e-9);
        EXPECT_DOUBLE_EQ(f.longest_gap_us, c.longest_gap_us);
        EXPECT_NEAR(f.mean_rate_hz, c.rate_hz, 1e-6);
        EXPECT_FALSE(a.any_fault());
    }
}

TEST(report_timing, extreme_values_neither_overflow_nor_fault) {
    timing_analysis a;
    mouse_packet m;
    m.device = 1;
    m.dx = INT32_MIN;
    m.dy = INT32_MAX;
    a.on_packet({0, m, 1});
    a.on_packet({0, m, UINT64_MAX});
    a.on_packet({0, m, 5}); // a step back in time is no interval
    const interval_figures f = a.figures();
    EXPECT_EQ(f.intervals, 1u);
    EXPECT_EQ(f.longest_gap_us, UINT32_MAX);
    EXPECT_EQ(f.largest_move, INT32_MAX);
    a.reset();
    EXPECT_EQ(a.figures().reports, 0u);
}

// Reports that shared a time stamp in a batch come without one (time 0): the release and the
// press among them make no chatter however close, no interval starts or ends at them, their
// movement still counts towards the stroke, and each is counted as unstamped.
TEST(report_timing, unstamped_reports_are_counted_never_timed_nor_judged) {
    timing_analysis a;
    const auto mouse = [&](std::uint16_t flags, std::int32_t dx, std::uint64_t t) {
        mouse_packet m;
        m.device = 1;
        m.button_flags = flags;
        m.dx = dx;
        a.on_packet({static_cast<std::uint32_t>(t / 1000), m, t});
    };
    std::uint64_t t = 1'000'000;
    for (int i = 0; i < 40; ++i)
        mouse(0, 3, t += 125);
    // A stall: a release and the next press arrive in one batch.
    mouse(mouse_flag::left_down, 3, t += 125);
    mouse(mouse_flag::left_up, 3, 0);
    mouse(mouse_flag::left_down, 3, 0);
    // Stamped again 80 ms after the last stamped report: longer than a pause, but the reports
    // in between were only held back.
    mouse(0, 3, t += 80'000);
    for (int i = 0; i < 40; ++i)
        mouse(0, 3, t += 125);
    key_packet k;
    k.device = 2;
    k.make_code = 0x1E;
    k.message = key_message::keyup;
    a.on_packet({0, k, 0});
    k.message = key_message::keydown;
    a.on_packet({0, k, 0});
    a.finish();

    EXPECT_EQ(a.button_chatter(0), 0);
    EXPECT_TRUE(a.key_chatter().empty());
    const interval_figures f = a.figures();
    EXPECT_EQ(f.unstamped, 4u);
    EXPECT_EQ(f.reports, 84u);
    EXPECT_EQ(f.intervals, 80u) << "none ends at an unstamped report or at the one after them";
    EXPECT_EQ(f.longest_gap_us, 125) << "the 80 ms across the batch is no interval of the mouse";
    EXPECT_EQ(f.pauses, 0u);
    ASSERT_EQ(a.motion().strokes().size(), 1u) << "the stall does not end the stroke";
    EXPECT_EQ(a.motion().strokes()[0].dx, 84 * 3) << "the batch's movement is in the stroke";
    EXPECT_NE(timing_text(a, nullptr, 0).find("unstamped          4"), std::string::npos);
    EXPECT_NE(timing_json(a, nullptr, 0).find("\"unstamped\":4"), std::string::npos);
}

} // namespace

// Inside steady motion: a jump, a reversal and an empty report are each one fault; the same at a
// pause, or a hand's tremor of one count, are none.
TEST(motion_faults, glitches_inside_steady_motion_and_nothing_else) {
    struct step {
        std::int32_t dx, dy;
        std::uint32_t after_us; // since the report before
    };
    const struct {
        const char* what;
        std::vector<step> reports;
        sensor_faults found;
    } cases[] = {
        {"steady", {{4, 0, 1000}, {4, 0, 1000}, {4, 0, 1000}, {4, 0, 1000}}, {}},
        {"a jump", {{4, 0, 1000}, {4, 0, 1000}, {200, 0, 1000}, {4, 0, 1000}}, {1, 0, 0}},
        {"a reversal on y", {{0, 5, 1000}, {0, 5, 1000}, {0, -2, 1000}, {0, 5, 1000}}, {0, 1, 0}},
        {"an empty report", {{4, 0, 1000}, {4, 0, 1000}, {0, 0, 1000}, {4, 0, 1000}}, {0, 0, 1}},
        {"tremor of one count", {{1, 0, 1000}, {1, 0, 1000}, {-1, 0, 1000}, {1, 0, 1000}}, {}},
        {"a move after a rest", {{4, 0, 1000}, {4, 0, 1000}, {200, 0, 300'000}, {4, 0, 1000}}, {}},
    };
    for (const auto& c : cases) {
        motion_analysis m;
        std::uint64_t t = 1'000'000;
        for (int warm = 0; warm < 32; ++warm) // steady reporting first: the typical interval
            m.on_report({1, 0, 0, 0, c.reports.front().dx, c.reports.front().dy}, t += 1000);
        for (const step& s : c.reports)
            m.on_report({1, 0, 0, 0, s.dx, s.dy}, t += s.after_us);
        EXPECT_EQ(m.faults(), c.found) << c.what;
    }
}

// The view's window over the ring: zoom halves or doubles it about its centre, the keys pan by
// a quarter, nothing goes past the ring's ends, Home goes back to the live ten seconds.
TEST(timing_view, keys_and_wheel_move_the_window_within_the_ring) {
    constexpr double ring = 16e6;
    timing_view v;
    EXPECT_TRUE(v.on_key(0x26, ring)); // Up: zoom in
    EXPECT_DOUBLE_EQ(v.span_us, 5e6);
    EXPECT_DOUBLE_EQ(v.back_us, 2.5e6) << "about the centre";
    EXPECT_TRUE(v.on_key(0x25, ring)); // Left: earlier
    EXPECT_DOUBLE_EQ(v.back_us, 2.5e6 + 5e6 / 4);
    v.zoom(-3, ring); // out, past the whole ring
    EXPECT_DOUBLE_EQ(v.span_us, ring);
    EXPECT_DOUBLE_EQ(v.back_us, 0);
    v.zoom(20, ring);
    EXPECT_DOUBLE_EQ(v.span_us, 10e3) << "10 ms at the most";
    v.pan_pixels(-10'000'000, 100, ring);
    EXPECT_DOUBLE_EQ(v.back_us, ring - 10e3) << "no further back than the ring's start";
    v.pan_pixels(10'000'000, 100, ring);
    EXPECT_DOUBLE_EQ(v.back_us, 0);
    EXPECT_TRUE(v.on_key('V', ring));
    EXPECT_EQ(v.shown, timing_view::kind::counts);
    EXPECT_TRUE(v.on_key('V', ring));
    EXPECT_EQ(v.shown, timing_view::kind::velocity);
    EXPECT_TRUE(v.on_key('V', ring));
    EXPECT_EQ(v.shown, timing_view::kind::path);
    EXPECT_TRUE(v.on_key('V', ring));
    EXPECT_EQ(v.shown, timing_view::kind::interval);
    EXPECT_TRUE(v.on_key(0x24, ring)); // Home
    EXPECT_DOUBLE_EQ(v.span_us, 10e6);
    EXPECT_FALSE(v.on_key('Q', ring));
}

// The page's text is 16 px high on a 1080-line screen and grows with the screen: the ink of a
// capital is about three quarters of that.
TEST(timing_view, text_scales_with_the_screen) {
    for (const auto& [screen_h, at_least] : {std::pair{1080, 11}, std::pair{2160, 22}}) {
        const auto fonts = timing_fonts(screen_h);
        gfx::surface s(200, 100);
        gfx::canvas g(s);
        g.fill_rect({0, 0, 200, 100}, 0xFF000000);
        g.draw_text("H", {0, 0, 200, 100},
                    {fonts.get(), 0, 0xFFFFFFFF, gfx::align::start, gfx::align::start, false});
        int top = 100, bottom = -1;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (((s.pixel(x, y) >> 8) & 0xFF) > 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        EXPECT_GE(bottom - top + 1, at_least) << screen_h;
    }
}

namespace {

// Reports at 1000 Hz through the motion analysis, from 1 s on.
struct motion_feed {
    motion_analysis m;
    std::uint64_t t = 1'000'000;
    void report(std::int32_t dx, std::int32_t dy, std::uint64_t after_us = 1000) {
        m.on_report({1, 0, 0, 0, dx, dy}, t += after_us);
    }
};

// A flick: the speed rises and falls as a half sine of `peak` counts a report, through a path
// that clamps each report's movement at `limit` (0: none).
std::vector<std::int32_t> flick(int reports, double peak, int limit) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < reports; ++i) {
        auto v = static_cast<std::int32_t>(
            std::lround(peak * std::sin(std::numbers::pi * (i + 0.5) / reports)));
        out.push_back(limit > 0 ? std::min(v, limit) : v);
    }
    return out;
}

} // namespace

// A path that clamps a flick holds the limit for report after report; an honest sensor's flick,
// one that only touches the limit, and a 16-bit path passing 127 on its way are no clamp.
TEST(motion_faults, reports_pinned_at_a_data_path_limit_are_named_with_the_limit) {
    const struct {
        const char* what;
        std::vector<std::int32_t> x, y;
        int limit;
    } cases[] = {
        {"8-bit path, flick of 300", flick(60, 300, 127), {}, 127},
        {"12-bit path, flick of 3000", flick(60, 3000, 2047), {}, 2047},
        {"8-bit path on y, downwards", {}, flick(40, 250, 127), 127},
        {"honest flick to 120", flick(60, 120, 0), {}, 0},
        {"honest flick of 300, 16 bits", flick(60, 300, 0), {}, 0},
        {"127 twice only", {100, 127, 127, 100, 90}, {}, 0},
        {"8-bit path, flick left", {-100, -128, -128, -128, -128, -90}, {}, 128},
    };
    for (const auto& c : cases) {
        motion_feed f;
        for (int warm = 0; warm < 32; ++warm)
            f.report(1, 0);
        const std::size_t n = std::max(c.x.size(), c.y.size());
        int expected_pinned = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t dx = i < c.x.size() ? c.x[i] : 0;
            const std::int32_t dy = i < c.y.size() ? -c.y[i] : 0;
            expected_pinned += c.limit > 0 && (std::abs(dx) == c.limit || std::abs(dy) == c.limit);
            f.report(dx, dy);
        }
        EXPECT_EQ(f.m.data_path(), (data_path_figures{c.limit, c.limit ? expected_pinned : 0}))
            << c.what;
    }
}

// The path's length, where it ends and its return-to-origin error, from strokes there and back.
TEST(motion_path, there_and_back_ends_where_it_began_and_a_short_return_shows) {
    motion_feed exact, short_back;
    for (int i = 0; i < 100; ++i) {
        exact.report(3, 4); // 5 counts a report
        short_back.report(3, 4);
    }
    for (int i = 0; i < 100; ++i)
        exact.report(-3, -4);
    for (int i = 0; i < 98; ++i)
        short_back.report(-3, -4);
    EXPECT_DOUBLE_EQ(exact.m.path().length, 1000);
    EXPECT_EQ(exact.m.path().displacement(), 0);
    EXPECT_EQ(exact.m.path().return_error_percent(), 0);
    EXPECT_DOUBLE_EQ(short_back.m.path().length, 990);
    EXPECT_DOUBLE_EQ(short_back.m.path().displacement(), 10);
    EXPECT_NEAR(short_back.m.path().return_error_percent(), 100.0 * 10 / 990, 1e-9);
}

// Strokes along a 100 mm jig at 1600 CPI: slow ones over a second, fast ones over a tenth, the
// fast ones reporting `gain` more counts. The acceleration is that gain, between the speeds
// the strokes' times give; strokes at one speed measure none.
TEST(motion_acceleration, counts_per_stroke_against_its_speed) {
    const double travel_mm = 100, counts = 1600 * travel_mm / 25.4;
    // Each stroke: its reports, the counts it gains, and whether it runs along y.
    const auto run = [&](std::vector<std::tuple<int, double, bool>> strokes) {
        motion_feed f;
        for (int nudge = 0; nudge < 5; ++nudge) // steady reporting first: the typical interval
            f.report(1, 0);
        for (const auto& [reports, gain, on_y] : strokes) {
            const double total = counts * (1 + gain);
            double sent = 0;
            for (int i = 0; i < reports; ++i) {
                const auto d =
                    static_cast<std::int32_t>(std::lround(total * (i + 1) / reports - sent));
                sent += d;
                const int rest = i == 0 ? 300'000 : 1000; // a rest at the jig's end first
                if (on_y)
                    f.report(0, d, rest);
                else
                    f.report(d, 0, rest);
            }
        }
        f.m.finish();
        return acceleration_of(f.m.strokes(), travel_mm);
    };
    const auto gained = run({{1000, 0, false},
                             {100, 0.08, false},
                             {1000, 0, false},
                             {100, 0.08, false},
                             {1000, 0, false},
                             {100, 0.08, false}});
    ASSERT_TRUE(gained.measured);
    EXPECT_NEAR(gained.percent, 8.0, 0.05);
    // Each report's counts moved over the interval before it: 1000 reports take a second.
    EXPECT_NEAR(gained.slow_m_per_s, 0.1, 1e-9);
    EXPECT_NEAR(gained.fast_m_per_s, 1.0, 1e-9);
    EXPECT_EQ(gained.slow_strokes, 3);
    EXPECT_EQ(gained.fast_strokes, 3);
    const auto honest = run({{1000, 0, false}, {100, 0, false}, {500, 0, false}, {100, 0, false}});
    ASSERT_TRUE(honest.measured);
    EXPECT_NEAR(honest.percent, 0, 0.05);
    EXPECT_FALSE(run({{1000, 0, false}, {900, 0, false}, {1000, 0.05, false}}).measured)
        << "speeds too close";
    EXPECT_FALSE(run({{1000, 0, false}}).measured) << "one stroke";
    // Slow strokes along x, fast ones along y, whose CPI is 4 % higher: no acceleration, the
    // two axes' counts differ; only the main axis's strokes are weighed.
    EXPECT_FALSE(run({{1000, 0, false}, {1000, 0, false}, {100, 0.04, true}}).measured);
    const auto mixed = run({{1000, 0, false},
                            {100, 0, false},
                            {1000, 0, false},
                            {100, 0.04, true},
                            {100, 0.04, true}});
    ASSERT_TRUE(mixed.measured);
    EXPECT_NEAR(mixed.percent, 0, 0.05);
}

// The real recordings show neither a pinned data path, straightened strokes nor lost tracking.
TEST(motion_faults, real_recordings_show_no_data_path_limit_snapping_or_lost_tracking) {
    for (const char* name :
         {"/evemu/Saitek_Cyborg_R.A.T.5_Mouse.events",
          "/evemu/Lenovo_ThinkPad_Compact_USB_Keyboard_with_TrackPoint.keyboard.events",
          "/evemu/Logitech_K400_Plus.events"}) {
        const auto a = analyse(read_test_file(std::string(TESTAP_DEVICE_DATA) + name));
        EXPECT_EQ(a.motion().data_path(), data_path_figures{}) << name;
        EXPECT_EQ(snapping_of(a.motion().strokes()).straightened, 0) << name;
        EXPECT_EQ(a.motion().tracking().losses, 0) << name;
        const std::string json = timing_json(a, nullptr);
        EXPECT_NE(json.find(R"("data_path":{"limit":0,"pinned_reports":0})"), std::string::npos)
            << name;
    }
}

// How far the figures can be trusted, on streams whose answers follow from their making: the
// rate's uncertainty is one stamp resolution per run of steady reports over the runs' time; a
// capture too short for a figure gives none and says why; one stamped mostly in batches gives
// no timing at all; a gap is the device's when stamped on arrival, anybody's when on reading.
TEST(report_timing, each_figure_says_how_far_it_can_be_trusted_or_why_it_is_not_given) {
    const auto stream = [](std::vector<std::uint32_t> intervals, const platform::stamp_source& s,
                           int batched = 0) {
        timing_analysis a;
        a.set_stamps(s);
        std::uint64_t t = 5'000'000;
        mouse_packet m;
        m.device = 1;
        m.dx = 1;
        a.on_packet({0, m, t});
        for (const std::uint32_t i : intervals)
            a.on_packet({0, m, t += i});
        for (int i = 0; i < batched; ++i)
            a.on_packet({0, m, 0});
        return a;
    };
    const std::vector<std::uint32_t> second_at_1000_hz(1000, 1000);
    {
        const auto a = stream(second_at_1000_hz, platform::kernel_stamps);
        const figure_trust t = trust_of(a.figures(), a.stamps());
        EXPECT_TRUE(t.rate_given && t.percentiles_given);
        EXPECT_EQ(t.withheld, figure_trust::reason::none);
        EXPECT_NEAR(t.rate_uncertainty_hz, 1000.0 * 1 / 1e6, 1e-12) << "1 us over 1 s, at 1000 Hz";
        EXPECT_EQ(t.interval_uncertainty_us, 1);
        EXPECT_NE(std::string(t.gaps_are).find("device's or its bus's"), std::string::npos);
        const std::string json = timing_json(a, nullptr);
        EXPECT_NE(json.find(R"("mean_rate_hz":1000.000,)"), std::string::npos) << json;
        EXPECT_NE(json.find(R"("rate_uncertainty_hz":0.001,)"), std::string::npos) << json;
    }
    {
        // Two runs of half a second, a rest between: two runs' worth of stamp error.
        std::vector<std::uint32_t> rested(500, 1000);
        rested.push_back(400'000);
        rested.insert(rested.end(), 499, 1000);
        const auto a = stream(rested, platform::read_stamps);
        const figure_trust t = trust_of(a.figures(), a.stamps());
        EXPECT_NEAR(t.rate_uncertainty_hz, 1000.0 * 0.1 * 2 / (999 * 1000), 1e-12);
        EXPECT_NE(std::string(t.gaps_are).find("this computer's"), std::string::npos);
    }
    {
        const auto a = stream(std::vector<std::uint32_t>(12, 1000), platform::kernel_stamps);
        const figure_trust t = trust_of(a.figures(), a.stamps());
        EXPECT_FALSE(t.rate_given);
        EXPECT_EQ(withheld_text(t, texts::english()), "only 12 steady intervals (20 at least)");
        const std::string json = timing_json(a, nullptr);
        EXPECT_NE(json.find(R"("mean_rate_hz":null,"median_us":null,"p1_us":null,"p99_us":null)"),
                  std::string::npos)
            << json;
        EXPECT_NE(timing_text(a, nullptr)
                      .find("mean rate          not given: only 12 steady "
                            "intervals (20 at least)"),
                  std::string::npos);
    }
    {
        const auto a = stream(std::vector<std::uint32_t>(60, 1000), platform::kernel_stamps);
        const figure_trust t = trust_of(a.figures(), a.stamps());
        EXPECT_TRUE(t.rate_given);
        EXPECT_FALSE(t.percentiles_given);
        EXPECT_EQ(t.withheld, figure_trust::reason::few_for_percentiles);
    }
    {
        const auto a = stream(std::vector<std::uint32_t>(40, 1000), platform::read_stamps, 50);
        const figure_trust t = trust_of(a.figures(), a.stamps());
        EXPECT_FALSE(t.rate_given || t.percentiles_given);
        EXPECT_EQ(withheld_text(t, texts::english()),
                  "most reports (50 of 91) came in batches with one time for all");
    }
}

namespace {

// A stroke along x of `counts` over `reports` reports at 1000 Hz after a rest, `degrees` off
// the axis; a sensor that snaps zeroes y below `snap_degrees`.
void stroke_at(motion_feed& f, int counts, int reports, double degrees, double snap_degrees = 0) {
    const double slope = std::tan(degrees * std::numbers::pi / 180);
    const bool snapped = degrees < snap_degrees;
    double sent_x = 0, sent_y = 0;
    for (int i = 1; i <= reports; ++i) {
        const double x = static_cast<double>(counts) * i / reports;
        const auto dx = static_cast<std::int32_t>(std::lround(x - sent_x));
        const auto dy = snapped ? 0 : static_cast<std::int32_t>(std::lround(x * slope - sent_y));
        sent_x += dx;
        sent_y += dy;
        f.report(dx, dy, i == 1 ? 300'000 : 1000);
    }
}

} // namespace

// Strokes a little off the axis: an honest sensor keeps each one's slope; one that snaps makes
// those below its angle straight, and the smallest angle kept says where snapping ends.
TEST(motion_snapping, straightened_strokes_beside_sloped_ones_give_the_snapping_angle) {
    motion_feed honest, snapping;
    for (const double degrees : {1.0, 2.0, 3.0, 5.0, 8.0, 30.0}) {
        stroke_at(honest, 3000, 500, degrees);
        stroke_at(snapping, 3000, 500, degrees, 4.0);
    }
    honest.m.finish();
    snapping.m.finish();
    const snapping_figures h = snapping_of(honest.m.strokes());
    EXPECT_EQ(h.near_axis, 5) << "30 degrees is not near an axis";
    EXPECT_EQ(h.straightened, 0);
    EXPECT_EQ(h.snaps_below_degrees, 0);
    const snapping_figures s = snapping_of(snapping.m.strokes());
    EXPECT_EQ(s.near_axis, 5);
    EXPECT_EQ(s.straightened, 3);
    EXPECT_NEAR(s.snaps_below_degrees, 5.0, 0.05);
    EXPECT_NEAR(honest.m.strokes()[2].angle_degrees(), 3.0, 0.05);
}

// A straight stroke has no jitter; one that wobbles a count either side of its line every report
// has half a count, 7.9 um at 1600 CPI; the slowest stroke is the one measured.
TEST(motion_jitter, the_scatter_about_the_fitted_line_of_the_slowest_stroke) {
    motion_feed straight, wobbly;
    stroke_at(straight, 1000, 500, 0);
    for (int i = 0; i < 500; ++i)
        wobbly.report(2, i == 0 ? 0 : i % 2 ? 1 : -1, i == 0 ? 300'000 : 1000);
    stroke_at(wobbly, 5000, 100, 0); // faster: not the one measured
    straight.m.finish();
    wobbly.m.finish();
    const jitter_figures s = jitter_of(straight.m.strokes(), 1600);
    ASSERT_TRUE(s.measured);
    EXPECT_NEAR(s.counts, 0, 1e-9);
    const jitter_figures w = jitter_of(wobbly.m.strokes(), 1600);
    ASSERT_TRUE(w.measured);
    EXPECT_NEAR(w.counts, 0.5, 1e-3);
    EXPECT_NEAR(w.micrometres, 0.5 / 1600 * 25400, 0.02);
    EXPECT_NEAR(w.stroke_m_per_s, 1000.0 / 0.5 / 1600 * 0.0254, 1e-3);
    // Along a jig the slowest stroke is the one that took longest, its speed travel over time.
    const jitter_figures on_jig = jitter_of(wobbly.m.strokes(), 1600, 100);
    EXPECT_NEAR(on_jig.counts, 0.5, 1e-3);
    EXPECT_NEAR(on_jig.stroke_m_per_s, 0.1 / 0.5, 1e-3);
    EXPECT_FALSE(jitter_of({}, 1600).measured);
}

// The fastest the sensor still tracked, and where it stopped: a stroke at 40 counts a report at
// 1000 Hz tracks at 40,000 counts/s; two empty reports at that speed are one place it lost
// tracking, and a hand slowing to a stop is none. One wild report is no speed.
TEST(motion_tracking, the_fastest_tracked_speed_and_where_tracking_was_lost) {
    const auto fed = [](const std::vector<std::int32_t>& moves) {
        motion_feed f;
        for (int warm = 0; warm < 32; ++warm)
            f.report(1, 0);
        for (const std::int32_t dx : moves)
            f.report(dx, 0);
        return f.m.tracking();
    };
    std::vector<std::int32_t> fast(200, 40);
    const tracking_figures clean = fed(fast);
    EXPECT_DOUBLE_EQ(clean.fastest_counts_per_s, 40'000);
    EXPECT_EQ(clean.losses, 0);
    fast[100] = fast[101] = 0;
    const tracking_figures dropped = fed(fast);
    EXPECT_EQ(dropped.losses, 1);
    EXPECT_DOUBLE_EQ(dropped.lost_at_counts_per_s, 40'000);
    std::vector<std::int32_t> slowing;
    for (double v = 400; v >= 1; v *= 0.8)
        slowing.push_back(static_cast<std::int32_t>(v));
    EXPECT_EQ(fed(slowing).losses, 0);
    std::vector<std::int32_t> wild(100, 10);
    wild[50] = 5000;
    EXPECT_DOUBLE_EQ(fed(wild).fastest_counts_per_s, 10'000);
}
