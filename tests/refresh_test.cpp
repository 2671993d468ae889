// The refresh and animation passes, driven one pass at a time.
#include "poll_until.h"
#include "render_support.h"
#include "widgets/refresh.h"

#include <atomic>
#include <thread>

namespace {

TEST(glide, a_list_glides_from_0_to_720_in_21_passes_and_back) {
    std::vector<int> forward{0};
    while (forward.back() != 720)
        forward.push_back(glide_step(forward.back(), 720, 36));
    EXPECT_EQ(forward, (std::vector<int>{0,   165, 330, 495, 660, 675, 690, 694, 698, 702, 706,
                                         710, 711, 712, 713, 714, 715, 716, 717, 718, 719, 720}));
    std::vector<int> back{720};
    while (back.back() != 0)
        back.push_back(glide_step(back.back(), 0, 36));
    ASSERT_EQ(back.size(), forward.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], 720 - forward[i]);
}

class refresh : public ::testing::Test {
  protected:
    refresh() : ui() {
        list =
            ui.create_widget(0, "list", widget_kind::list, 10, 20, "", 0, 3, 1, 1, 0, 0, 0, 0, "");
        list->row_height = 36;
    }
    fake_window window;
    ui_mgr ui;
    _UI_ITEM* list;
};

TEST_F(refresh, nothing_happens_to_lists_before_the_window_exists) {
    list->top_row = 20;
    refresh_pass(ui);
    EXPECT_EQ(list->scroll_px, 0);
}

TEST_F(refresh, list_scrolls_toward_its_top_row_then_the_indicator_fades) {
    ui.set_owner(&window);
    list->top_row = 20;
    int passes = 0;
    while (list->scroll_px != 720 && passes < 100) {
        refresh_pass(ui);
        ++passes;
        EXPECT_EQ(list->scrollbar_fade, 80);
    }
    EXPECT_EQ(passes, 21);
    window.take_invalid();
    for (int i = 0; i < 16; ++i)
        refresh_pass(ui);
    EXPECT_EQ(list->scrollbar_fade, 0);
    EXPECT_EQ(window.take_invalid().size(), 16u);
    EXPECT_FALSE(refresh_pass(ui)) << "at rest and faded: the thread may sleep";
    EXPECT_EQ(window.invalid_count(), 0u) << "at rest and faded: nothing more";
}

TEST_F(refresh, lists_of_other_pages_stay_put) {
    ui.set_owner(&window);
    list->page = 3;
    list->top_row = 2;
    refresh_pass(ui);
    EXPECT_EQ(list->scroll_px, 0);
}

TEST_F(refresh, the_double_click_window_closes_when_its_count_runs_out) {
    ui.dblclick_countdown = 2;
    ui.pressed_row = 4;
    ui.last_pressed = list;
    EXPECT_TRUE(refresh_pass(ui)) << "the double click may still come";
    EXPECT_EQ(ui.last_pressed.load(), list);
    EXPECT_FALSE(refresh_pass(ui));
    EXPECT_EQ(ui.dblclick_countdown, 0);
    EXPECT_EQ(ui.pressed_row, -1);
    EXPECT_EQ(ui.last_pressed.load(), nullptr);
}

// An idle pass thread sleeps until kicked, a kick is never lost, and a stop ends any sleep.
TEST(pass_timer, an_idle_pass_sleeps_until_kicked_or_stopped) {
    using namespace std::chrono_literals;
    pass_timer timer;
    std::atomic<int> woken{0};
    std::jthread pass([&](std::stop_token stop) {
        while (timer.sleep(stop, 10ms, true))
            ++woken;
    });
    ASSERT_TRUE(poll_until([&] { return timer.sleeping(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(woken, 0) << "idle: no wake without a kick";
    // A kick runs the pass at once and once more a period later, then it is idle again.
    timer.kick();
    EXPECT_TRUE(poll_until([&] { return woken == 2; }));
    EXPECT_TRUE(poll_until([&] { return timer.sleeping(); })) << "idle again after two passes";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(woken, 2);
    // Bursts of kicks, as a batch of packets gives: each burst wakes the idle pass, none is
    // lost to the kicks that find the flag already raised. (A kick that comes while the pass
    // runs earns one more pass, so a burst may count twice.)
    for (int burst = 0; burst < 50; ++burst) {
        ASSERT_TRUE(poll_until([&] { return timer.sleeping(); }));
        const int before = woken;
        for (int k = 0; k < 10; ++k)
            timer.kick();
        ASSERT_TRUE(poll_until([&] { return woken > before; })) << "burst " << burst;
    }

    // Input that keeps coming (a kick every 2 ms, 100 of them) finds the pass awake and
    // running at its period: a pass per 10 ms of the stream, not one per kick.
    ASSERT_TRUE(poll_until([&] { return timer.sleeping(); }));
    const int before_stream = woken;
    const auto stream_start = std::chrono::steady_clock::now();
    for (int k = 0; k < 100; ++k) {
        timer.kick();
        std::this_thread::sleep_for(2ms);
    }
    const auto periods = (std::chrono::steady_clock::now() - stream_start) / 10ms;
    EXPECT_LE(woken - before_stream, periods + 5);
    pass.request_stop();
    pass.join();

    // A kick that comes while the pass runs makes the next sleep one period, not an idle one.
    pass_timer busy;
    busy.kick();
    std::stop_source never;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(busy.sleep(never.get_token(), 10ms, true));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 10ms);
    EXPECT_FALSE(busy.sleeping());
}

TEST(animation, notice_repaints_on_its_first_ticks_at_79_and_while_fading) {
    painted_window pw(1024, 768);
    maker_notice& notice = pw.dlg.notice();
    notice.show("Mode 2");
    std::vector<int> repainted_at;
    while (notice.countdown > 0) {
        const int before = pw.window.forced;
        pw.dlg.animation_pass();
        if (pw.window.forced != before)
            repainted_at.push_back(notice.countdown);
    }
    std::vector<int> expected{279, 278, 277, 276, 275, 274, 273, 79};
    for (int v = 9; v >= 0; --v)
        expected.push_back(v);
    EXPECT_EQ(repainted_at, expected);
    EXPECT_EQ(pw.window.take_invalid().back(), (gfx::rect{212, 334, 601, 101}));
    const int before = pw.window.forced;
    pw.dlg.animation_pass();
    EXPECT_EQ(pw.window.forced, before) << "no notice, no repaint";
}

TEST(animation, track_is_revealed_only_after_the_first_paint_has_drawn_it) {
    painted_window pw(1024, 768);
    mouse_test& mouse = pw.dlg.mouse();
    mouse.track.append({100, 100});
    mouse.track.append({110, 100});
    pw.window.take_invalid();
    pw.dlg.animation_pass();
    EXPECT_EQ(pw.window.forced, 0) << "no layers yet";
    EXPECT_EQ(pw.window.invalid_count(), 0u);

    pw.paint_all();
    pw.dlg.animation_pass();
    EXPECT_EQ(pw.window.forced, 1);
    EXPECT_EQ(pw.window.take_invalid(),
              (std::vector<gfx::rect>{{95, 95, 11, 11}, {95, 95, 21, 11}}));
    EXPECT_EQ(mouse.track.revealed, 2);
    pw.dlg.animation_pass();
    EXPECT_EQ(pw.window.forced, 1) << "nothing new";
}

TEST(animation, a_track_of_lifts_invalidates_nothing) {
    painted_window pw(1024, 768);
    mouse_test& mouse = pw.dlg.mouse();
    pw.paint_all();
    mouse.track.append(track_store::lift);
    mouse.track.append(track_store::lift);
    pw.paint_all();
    pw.window.take_invalid();
    pw.dlg.animation_pass();
    EXPECT_EQ(pw.window.invalid_count(), 0u);
    EXPECT_EQ(mouse.track.revealed, 2);
}

} // namespace
