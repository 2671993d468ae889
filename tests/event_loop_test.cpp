// The window's event loop, through the real loop with a window whose waits are a condition
// variable: input that changes nothing on the screen must not keep it turning, and every batch
// of packets ends before the frame that shows it.
#include "platform/event_window.h"
#include "platform/gfx.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

class counting_window final : public platform::event_window {
  public:
    ~counting_window() override { close_for_good(); }
    bool is_foreground() override { return true; }

    std::atomic<int> waits{0};

  protected:
    void wake() override {
        std::lock_guard lk(mutex_);
        woken_ = true;
        woken_cv_.notify_all();
    }
    void wait_for_events(int timeout_ms, platform::window_client&) override {
        ++waits;
        std::unique_lock lk(mutex_);
        const auto woken = [this] { return woken_; };
        if (timeout_ms < 0)
            woken_cv_.wait(lk, woken);
        else
            woken_cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), woken);
        woken_ = false;
    }
    gfx::point client_size() override { return {64, 64}; }
    bool show(const gfx::surface&, std::span<const gfx::rect>) override { return true; }
    void warp_system_cursor(gfx::point) override {}
    void show_hand_cursor(bool) override {}

  private:
    std::mutex mutex_;
    std::condition_variable woken_cv_;
    bool woken_ = false;
};

// Takes every packet and changes nothing that is shown (another keyboard's keys, say).
class unmoved_client final : public platform::window_client {
  public:
    const gfx::surface& on_paint(std::span<const gfx::rect>) override { return frame_; }
    void on_raw_input(const raw_packet&) override { ++packets; }
    void on_timer() override {}
    void on_close_request() override {}
    bool wants_hand_cursor() override { return false; }

    std::atomic<int> packets{0};

  private:
    gfx::surface frame_{64, 64};
};

TEST(event_loop, keys_that_change_nothing_do_not_keep_the_loop_turning) {
    counting_window window;
    unmoved_client client;
    constexpr int keys = 40;
    std::thread typist([&] {
        for (int i = 0; i < keys; ++i) {
            std::vector<raw_packet> batch{{0, key_packet{}}};
            window.post(batch);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        window.end_modal();
    });
    window.run_modal(client, std::chrono::milliseconds(8));
    typist.join();
    EXPECT_EQ(client.packets, keys);
    // A wake-up per key, the ticks and a frame or two: a few hundred turns at most in the
    // 200 ms; a loop left waiting 0 ms for a frame that never comes turns tens of thousands.
    EXPECT_LT(window.waits, 500);
}

// Movement that changes the screen; what the window shows at a frame is made at the end of a
// batch (the totals' label, when it is due), so a frame inside a batch would show it stale.
class batch_client final : public platform::window_client {
  public:
    explicit batch_client(platform::event_window& window) : window_(window) {}
    const gfx::surface& on_paint(std::span<const gfx::rect>) override {
        ++frames;
        frames_inside_a_batch += batch_open_ ? 1 : 0;
        return frame_;
    }
    void on_raw_input(const raw_packet&) override {
        ++packets;
        batch_open_ = true;
        window_.invalidate({0, 0, 8, 8});
    }
    void on_input_batch_end() override {
        ++batch_ends;
        batch_open_ = false;
    }
    void on_timer() override {}
    void on_close_request() override {}
    bool wants_hand_cursor() override { return false; }

    std::atomic<int> packets{0};
    // The UI thread's, read once the loop has ended.
    int frames = 0, batch_ends = 0, frames_inside_a_batch = 0;

  private:
    platform::event_window& window_;
    bool batch_open_ = false;
    gfx::surface frame_{64, 64};
};

TEST(event_loop, every_batch_ends_before_the_frame_that_shows_it) {
    counting_window window;
    batch_client client(window);
    constexpr int batches = 60, per_batch = 8;
    std::thread mouse([&] {
        for (int i = 0; i < batches; ++i) {
            mouse_packet m;
            m.device = 1;
            m.dx = 1;
            std::vector<raw_packet> batch(per_batch, raw_packet{0, m});
            window.post(batch);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Ending the loop leaves what is still queued: the last batches are seen first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (client.packets < batches * per_batch && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        window.end_modal();
    });
    window.run_modal(client, std::chrono::milliseconds(8));
    mouse.join();
    EXPECT_EQ(client.packets, batches * per_batch);
    EXPECT_GT(client.frames, 0);
    EXPECT_GT(client.batch_ends, 0);
    EXPECT_EQ(client.frames_inside_a_batch, 0);
}

} // namespace
