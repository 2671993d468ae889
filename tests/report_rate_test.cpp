// Report rate: steady mice of 125 to 8000 Hz, bursts, the fall to 0 and the display.
#include "fake_window.h"
#include "features/mouse/report_rate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Stamps a steady mouse of `hz` reports per second for `seconds`, in whole milliseconds as the
// clock gives them, starting at `start`; returns the time of the last stamp.
std::uint32_t feed(report_ring& ring, double hz, double seconds, std::uint32_t start) {
    const long n = std::lround(hz * seconds);
    std::uint32_t t = start;
    for (long i = 0; i < n; ++i) {
        t = start + static_cast<std::uint32_t>(std::floor(i * 1000.0 / hz));
        ring.stamp(t);
    }
    return t;
}

TEST(report_rate, steady_mice_read_true_within_tolerance) {
    for (double hz : {125.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
        report_ring ring;
        const std::uint32_t last = feed(ring, hz, 3.0, 5000);
        // Passes land anywhere between two reports, or during a stall of the delivery of up to
        // 100 ms, after which the reports come late with their own times.
        for (std::uint32_t now : {last, last + 1, last + 2, last + 17, last + 60, last + 100}) {
            const int shown = ring.count_recent(now);
            const double tolerance = hz <= 1000 ? 1.0 : hz * 0.005;
            EXPECT_NEAR(shown, hz, tolerance) << hz << " Hz at +" << now - last;
        }
    }
}

TEST(report_rate, falls_to_zero_within_a_second_after_the_mouse_stops) {
    report_ring ring;
    const std::uint32_t last = feed(ring, 1000, 2.0, 100000);
    EXPECT_GT(ring.count_recent(last + 500), 0);
    EXPECT_EQ(ring.count_recent(last + 1000), 0);
}

TEST(report_rate, a_burst_shows_its_size_then_zero) {
    report_ring ring;
    for (int i = 0; i < 300; ++i)
        ring.stamp(20000 + i / 10);
    EXPECT_EQ(ring.count_recent(20031), 300);
    EXPECT_EQ(ring.count_recent(21030), 0);
}

TEST(report_rate, the_window_ends_at_a_fresh_report_else_at_the_clock) {
    report_ring ring;
    ring.stamp(10000);
    ring.stamp(11000);
    EXPECT_EQ(ring.count_recent(11002), 1) << "2 ms old: the window ends at 11000";
    EXPECT_EQ(ring.count_recent(11010), 1) << "a frame and 2 ms old: still at 11000";
    report_ring other;
    other.stamp(9000);
    other.stamp(9879);
    EXPECT_EQ(other.count_recent(10000), 1) << "121 ms old: the window ends at the clock";
}

TEST(report_rate, slots_never_stamped_do_not_count_after_the_clock_wraps) {
    report_ring ring;
    EXPECT_EQ(ring.count_recent(0x80000010u), 0);
    ring.stamp(0x80000000u);
    EXPECT_EQ(ring.count_recent(0x80000010u), 1);
}

// The UI thread stamps a frame's reports in a burst while the rate thread counts: a count that
// overlaps a burst must not take the new stamps for the oldest ones.
TEST(report_rate, a_count_during_stamping_never_reads_more_than_the_rate) {
    report_ring ring;
    const std::uint32_t t = feed(ring, 8000, 3.0, 1000) + 1;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int frame = 0; frame < 400; ++frame) {
            for (int i = 0; i < 128; ++i)
                ring.stamp(t + static_cast<std::uint32_t>((frame * 128 + i) / 8));
            std::this_thread::yield();
        }
        done = true;
    });
    int highest = 0;
    for (long counts = 0; !done || counts == 0; ++counts)
        highest = std::max(highest, ring.count_recent(0));
    writer.join();
    EXPECT_LE(highest, 8000);
    EXPECT_GE(highest, 7990);
}

TEST(report_rate, the_label_changes_only_when_the_count_does) {
    ui_mgr ui;
    fake_window window;
    ui.set_owner(&window);
    ui.create_label("Report", -1, "0", 0, 0, 6, 280, 90, 0, 0, 0, 1, 1, "");
    report_ring ring;
    int shown = 0;
    report_rate_pass(ring, ui, 1000, shown);
    EXPECT_EQ(window.invalid_count(), 0u) << "no movement: the set-up text stands";
    feed(ring, 500, 1.0, 2000);
    report_rate_pass(ring, ui, 2998, shown);
    EXPECT_EQ(ui.widget_text("Report"), "500");
    window.take_invalid();
    report_rate_pass(ring, ui, 2998, shown);
    EXPECT_EQ(window.invalid_count(), 0u);
    report_rate_pass(ring, ui, 4100, shown);
    EXPECT_EQ(ui.widget_text("Report"), "0");
}

} // namespace
