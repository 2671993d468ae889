// A window host that records what the program asks of the window.
#pragma once

#include "platform/window_host.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// Calls end up in counters, plain fields or a list of rectangles, which a test reads back or sets
// beforehand. The mutex guards only the list and only the two counts are atomic, so painted_now,
// the hook, cursor and foreground must not be touched by two threads at once.
class fake_window final : public platform::window_host {
  public:
    void invalidate(const gfx::rect& r) override {
        std::lock_guard lk(mutex_);
        invalid_.push_back(r);
    }
    // Recorded as one rectangle 65536 on a side, so it adds a single entry to the list.
    void invalidate_all() override { invalidate({0, 0, 1 << 16, 1 << 16}); }
    void force_repaint() override { ++forced; }
    void paint_now() override {
        ++painted_now;
        if (on_paint_now)
            on_paint_now();
    }
    gfx::point cursor_position() override { return cursor; }
    void set_cursor_position(gfx::point p) override { cursor = p; }
    bool is_foreground() override { return foreground; }
    void end_modal() override { ++ended; }

    std::vector<gfx::rect> take_invalid() {
        std::lock_guard lk(mutex_);
        return std::exchange(invalid_, {});
    }
    std::size_t invalid_count() {
        std::lock_guard lk(mutex_);
        return invalid_.size();
    }

    std::atomic<int> forced{0};
    std::atomic<int> ended{0};
    int painted_now = 0;
    std::function<void()> on_paint_now;
    gfx::point cursor{};
    bool foreground = true;

  private:
    std::mutex mutex_;
    std::vector<gfx::rect> invalid_;
};
