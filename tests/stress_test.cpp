// An 8000 Hz mouse for three seconds while every thread runs and the window paints: what the
// ThreadSanitizer build watches.
#include "render_support.h"

#include "platform/clock.h"
#include "platform/packet_queue.h"
#include "widgets/refresh.h"

#include <chrono>
#include <thread>

namespace {

// The test's own thread takes the window's part: it drains the queue, feeds the dialog, ticks and
// paints, while a second thread posts. The expected totals follow from the packets alone, so a
// slow machine does not change them.
TEST(stress, an_8000_hz_mouse_with_all_threads_running) {
    fake_window window;
    key_table keys;
    std::string exe_dir;
    ui_mgr ui;
    CQuorDlg dlg(ui, keys, exe_dir);
    refresh_worker refresh(ui);

    platform::packet_queue queue;
    CQuorDlg::environment env;
    env.executable_path = TESTAP_TEST_DATA "/testap";
    env.start_threads = true;
    dlg.OnInitDialog(window, env);
    window.cursor = {500, 400};

    constexpr int per_ms = 8, duration_ms = 3000;
    std::atomic<bool> done{false};
    // The packets carry the mouse's own time, a millisecond apart whatever the machine's speed.
    const std::uint32_t first_ms = platform::ms_clock();
    // Declared after the queue and the flag it captures by reference, so at the end of the test it
    // is joined before they are destroyed.
    std::jthread mouse([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int ms = 0; ms < duration_ms; ++ms) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
            std::vector<raw_packet> batch;
            for (int i = 0; i < per_ms; ++i) {
                mouse_packet m;
                m.device = 1;
                // Fifteen stretches of 200 ms, eight forward and seven back, leave one over: 200 *
                // 8 = 1600 counts.
                m.dx = (ms / 200) % 2 ? -1 : 1;
                // Eight packets give 1, 0, -1, 1, 0, -1, 1, 0: a net 1 each millisecond, 3000 in
                // all.
                m.dy = 1 - (i % 3);
                // Hold the left button now and then, so the track grows and is revealed.
                if (i == 0 && ms % 300 == 0)
                    m.button_flags = mouse_flag::left_down;
                if (i == 0 && ms % 300 == 150)
                    m.button_flags = mouse_flag::left_up;
                batch.push_back({first_ms + static_cast<std::uint32_t>(ms), m});
            }
            queue.post(batch);
        }
        done = true;
    });

    std::size_t handled = 0;
    int max_rate = 0;
    platform::packet_batch batch;
    // The window's 8 ms tick, which paces the totals' label.
    auto next_tick = std::chrono::steady_clock::now();
    const auto tick_when_due = [&] {
        if (std::chrono::steady_clock::now() < next_tick)
            return;
        dlg.on_timer();
        // A fixed step from the last due time, so a late pass is made up by the passes after it.
        next_tick += std::chrono::milliseconds(8);
    };
    // The flag is read before the size. It is set after the last post, so once it is seen, an
    // empty queue stays empty; the other way round, a final batch could be left behind.
    while (!done || queue.size() > 0) {
        tick_when_due();
        queue.take(batch, 2048);
        for (const raw_packet& p : batch)
            dlg.on_raw_input(p);
        if (!batch.empty())
            dlg.on_input_batch_end();
        handled += batch.size();
        const auto region = window.take_invalid();
        if (!region.empty())
            dlg.on_paint(region);
        // stoi throws on text without a leading number, so the label must show one from the first
        // pass on.
        max_rate = std::max(max_rate, std::stoi(ui.widget_text("Report")));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < readout_ticks; ++i)
        dlg.on_timer();
    dlg.stop_threads();
    refresh.stop();

    EXPECT_EQ(handled, static_cast<std::size_t>(per_ms * duration_ms));
    // Asked at the last millisecond sent: 1000 ms of 8 packets each, 8000.
    EXPECT_EQ(dlg.reports.count_recent(first_ms + duration_ms - 1), per_ms * 1000)
        << "the report rate followed the mouse";
    EXPECT_GT(dlg.mouse().track.drawn, 0);
    EXPECT_EQ(dlg.mouse().counters.move_total_x, 1600);
    EXPECT_EQ(dlg.mouse().counters.move_total_y, 3000);
    EXPECT_EQ(ui.widget_text("xy"), counter_text(dlg.mouse().counters))
        << "the label shows the totals of the last batch once the ticks catch up";
    EXPECT_EQ(queue.take_lost(), 0u);
    std::printf("packets %zu, deepest queue %zu, highest rate shown %d\n", handled, queue.peak(),
                max_rate);
}

} // namespace
