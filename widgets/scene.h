// What the paint cycle draws besides the widgets: the track, the wheel ball, the notice box and
// the switches of the track marks and the keyboard picture. One instance lives in main; the
// input handlers and the worker threads change it, the paint cycle reads it.
#pragma once

#include "platform/gfx.h"
#include "widgets/relaxed.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The pointer track. `points` is appended and cleared on the UI thread and read by the
// animation thread; both hold `lock` while they touch it. The pair (-1, -1) lifts the pen.
struct track_store {
    static constexpr gfx::point lift{-1, -1};

    mutable std::mutex lock;
    std::vector<gfx::point> points;
    relaxed<std::uint32_t> colour{0xFFFF0000};
    relaxed<int> drawn;    // first point not yet on the track layer
    relaxed<int> reset{1}; // the next paint restores the track layer from the background
    relaxed<int> revealed; // first point the animation thread has not yet shown

    void append(gfx::point p) {
        std::lock_guard guard(lock);
        points.push_back(p);
    }
    int size() const {
        std::lock_guard guard(lock);
        return static_cast<int>(points.size());
    }
};

struct scene {
    relaxed<int> screen_w, screen_h;
    track_store track;
    relaxed<int> track_enabled;
    relaxed<int> keyboard_test_enabled;
    relaxed<int> wheel_idle_countdown;
    relaxed<int> ball_x, ball_y;
    std::string notice_text; // UI thread only
    relaxed<int> notice_countdown;

    // Stores the text and gives the notice box its full life of 280 animation ticks; the
    // animation thread makes it appear.
    void show_notice(const std::string& text) {
        notice_text = text;
        notice_countdown = 280;
    }
    // The notice box, also what the animation thread invalidates (right and bottom + 1).
    gfx::rect notice_box() const { return {(screen_w >> 1) - 300, (screen_h >> 1) - 50, 600, 100}; }
};
