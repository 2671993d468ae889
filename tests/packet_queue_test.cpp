// The hand-off of packets to the UI thread: order, the bound, and what a full queue may merge.
#include "platform/invalid_region.h"
#include "platform/packet_queue.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace {

using platform::packet_queue;

raw_packet move(int dx, std::uint64_t device = 1) {
    mouse_packet m;
    m.device = device;
    m.dx = dx;
    return {0, m};
}

raw_packet press() {
    mouse_packet m;
    m.device = 1;
    m.button_flags = mouse_flag::left_down;
    return {0, m};
}

raw_packet key() {
    return {0, key_packet{}};
}

template <class Packets> int total_dx(const Packets& packets) {
    int sum = 0;
    for (const raw_packet& p : packets)
        if (const auto* m = std::get_if<mouse_packet>(&p.data))
            sum += m->dx;
    return sum;
}

TEST(packet_queue, hands_packets_over_in_order_and_says_when_to_wake) {
    packet_queue q;
    EXPECT_TRUE(q.post(move(1))) << "the first packet wakes the UI thread";
    EXPECT_FALSE(q.post(move(2)));
    std::vector<raw_packet> batch{move(3), move(4)};
    EXPECT_FALSE(q.post(batch));
    EXPECT_TRUE(batch.empty());
    platform::packet_batch out;
    q.take(out, 3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(std::get<mouse_packet>(out[2].data).dx, 3);
    q.take(out, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<mouse_packet>(out[0].data).dx, 4) << "all that waited, handed over whole";
    EXPECT_EQ(q.peak(), 4u);
    EXPECT_TRUE(q.post(move(5))) << "empty again";
}

TEST(packet_queue, a_full_queue_merges_movement_and_never_drops_buttons_or_keys) {
    struct bound_case {
        const char* name;
        std::vector<raw_packet> posted;
        std::size_t kept;
        std::uint32_t lost;
    };
    const bound_case cases[] = {
        {"movement merges into the next movement",
         {move(1), move(2), move(3), move(4), move(5)},
         4,
         1},
        {"a press is kept, the movement before it merges into it",
         {press(), move(2), press(), move(4), move(5)},
         4,
         1},
        {"keys and presses only: the queue grows", {press(), key(), press(), key(), key()}, 5, 0},
        {"movement of another device does not merge",
         {move(1, 1), move(2, 2), key(), key(), key()},
         5,
         0},
    };
    for (const auto& c : cases) {
        packet_queue q(4);
        int posted_dx = 0;
        for (raw_packet p : c.posted) {
            posted_dx += total_dx(std::vector<raw_packet>{p});
            q.post(std::move(p));
        }
        platform::packet_batch out;
        q.take(out, 100);
        EXPECT_EQ(out.size(), c.kept) << c.name;
        EXPECT_EQ(q.take_lost(), c.lost) << c.name;
        EXPECT_EQ(total_dx(out), posted_dx) << c.name << ": movement is never lost";
        const auto presses = std::count_if(out.begin(), out.end(), [](const raw_packet& p) {
            return !platform::is_movement_only(p);
        });
        const auto posted_presses =
            std::count_if(c.posted.begin(), c.posted.end(),
                          [](const raw_packet& p) { return !platform::is_movement_only(p); });
        EXPECT_EQ(presses, posted_presses) << c.name;
    }
}

// The reader takes nothing until the mouse has posted everything: the slowest reader there is,
// whatever the machine's speed.
TEST(packet_queue, stays_bounded_while_a_fast_mouse_outruns_a_slow_reader) {
    packet_queue q(64);
    std::jthread mouse([&] {
        for (int i = 0; i < 20000; ++i)
            q.post(move(1));
        q.post(press());
    });
    mouse.join();
    platform::packet_batch out;
    int dx = 0, presses = 0;
    std::uint32_t lost = 0;
    for (q.take(out, 16); !out.empty(); q.take(out, 16)) {
        dx += total_dx(out);
        lost += q.take_lost();
        for (const raw_packet& p : out)
            presses += !platform::is_movement_only(p);
    }
    EXPECT_EQ(dx, 20000);
    EXPECT_EQ(presses, 1);
    EXPECT_LE(q.peak(), 64u);
    EXPECT_GT(lost, 0u);
}

TEST(invalid_region, keeps_few_rectangles_without_growing_into_the_whole_screen) {
    platform::invalid_region r;
    r.add({0, 0, 0, 5});
    EXPECT_TRUE(r.empty()) << "an empty rectangle adds nothing";
    for (int i = 0; i < 100; ++i)
        r.add({5, 5, 191, 71}); // the counters label after every report
    r.add({10, 10, 5, 5});
    EXPECT_EQ(r.take(), (std::vector<gfx::rect>{{5, 5, 191, 71}}));

    r.add({10, 10, 5, 5});
    r.add({0, 0, 50, 50});
    EXPECT_EQ(r.take(), (std::vector<gfx::rect>{{0, 0, 50, 50}})) << "a covering rectangle wins";

    for (int i = 0; i < 24; ++i)
        r.add({i * 60, 0, 5, 5});
    r.add({1900, 1000, 10, 10});
    r.add({63, 2, 5, 5});
    const auto rects = r.take();
    EXPECT_EQ(rects.size(), 24u);
    EXPECT_TRUE(std::find(rects.begin(), rects.end(), gfx::rect{60, 0, 8, 7}) != rects.end())
        << "past the limit a rectangle joins its nearest";

    // The track's end a pixel further at each report, diagonally: one square, not 30 squares
    // that would fill the limit and then join the counters label far away.
    r.add({5, 5, 191, 71});
    for (int i = 0; i < 30; ++i)
        r.add({800 + i, 400 - i, 13, 13});
    EXPECT_EQ(r.take(), (std::vector<gfx::rect>{{5, 5, 191, 71}, {800, 371, 42, 42}}));

    // Rectangles that touch at an offset, or overlap a little, stay apart: their union would
    // paint pixels neither needs. Side by side, edge to edge, they are one.
    r.add({0, 0, 10, 10});
    r.add({10, 5, 10, 10});
    r.add({100, 0, 10, 10});
    r.add({105, 9, 10, 10});
    EXPECT_EQ(r.take().size(), 4u);
    r.add({0, 0, 10, 10});
    r.add({10, 0, 10, 10});
    EXPECT_EQ(r.take(), (std::vector<gfx::rect>{{0, 0, 20, 10}}));

    // A union grown by a join can join again: the bridge between two makes all three one.
    r.add({0, 0, 10, 10});
    r.add({18, 0, 10, 10});
    r.add({8, 0, 12, 10});
    EXPECT_EQ(r.take(), (std::vector<gfx::rect>{{0, 0, 28, 10}}));
}

} // namespace
