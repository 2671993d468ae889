// The mouse test: button lamps and their counters, the wheel ball and its W/T counts, the raw
// movement totals, the cursor pinned to raw motion, and the pointer track drawn while a button
// is held.
#pragma once

#include "features/mouse/mouse_counters.h"
#include "features/mouse/report_rate.h"
#include "features/mouse/wheel_notches.h"
#include "platform/mouse_buttons.h"
#include "platform/raw_input.h"
#include "widgets/paint.h"
#include "widgets/relaxed.h"
#include "widgets/ui_mgr.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class window_host;
}

inline constexpr int wheel_idle_ticks = 150;
// Ticks (8 ms) between two showings of the movement totals while the mouse moves: about 20 a
// second, which reads as smoothly as every frame. Painting the label at every frame of an
// 8000 Hz mouse cost the UI thread more than the reports did.
inline constexpr int readout_ticks = 6;
inline constexpr int ball_box = 50;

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
    // Where the track layer was drawn on and the screen not yet told: every dot, line and mark
    // adds its own box, so that nothing drawn stays off the screen (under `lock`).
    std::vector<gfx::rect> unshown;

    void append(gfx::point p) {
        std::lock_guard guard(lock);
        points.push_back(p);
    }
    int size() const {
        std::lock_guard guard(lock);
        return static_cast<int>(points.size());
    }
    void clear();
};

class mouse_test final : public paint_overlay {
  public:
    mouse_test(ui_mgr& ui, report_ring& ring, int screen_w, int screen_h)
        : ui_(ui), ring_(ring), screen_w_(screen_w), screen_h_(screen_h) {}

    void set_ball_image(const gfx::image* ball) { ball_image_ = ball; }
    // UI thread: the screen changed size; the counters, the track and the ball stay.
    void set_screen(int w, int h) {
        screen_w_ = w;
        screen_h_ = h;
    }
    void set_window(platform::window_host* window) { window_ = window; }

    // The steps of one mouse packet, in the order the router takes them.
    void apply_buttons(std::uint16_t flags);
    void apply_wheel(const mouse_packet& m);
    // Pen down at the cursor while a button is held, lifted when the last one is released.
    void pen(bool down);
    void apply_movement(const mouse_packet& m, std::uint32_t time_ms);
    // Another mouse's movement: the cursor follows it, nothing is counted or drawn.
    void move_cursor(const mouse_packet& m);

    // One wheel step of the ball and the W/T counts; notches > 0 is away from the user or to
    // the right.
    void wheel_step(bool horizontal, int notches);
    // The 8 ms timer: it paces the totals' label, and the ball goes home once the wheel has
    // been idle for a while.
    void on_timer();
    void centre_ball();
    // Lights the counters of a raw button's lamp (0 left ... 4 the fifth button) in `colour`,
    // or in their own colour again with 0.
    void set_counter_colour(int raw_button, std::uint32_t colour);
    // Clears lamps, movement totals and the track.
    void reset();
    void update_counters_text();
    // The totals' label after a batch of reports. A moving mouse changes it with every report;
    // the label follows at most once every `readout_ticks`, and the last totals within that
    // once the mouse stops.
    void show_moved_counters();
    // The totals now, paced or not: for a frame that stays up while the loop does other work.
    void show_counters_now();
    bool readout_pending() const { return counters_moved_; }

    // The animation thread's part: invalidates the track drawn since the last pass.
    void reveal_track(bool layers_ready, platform::window_host& window);
    // Points recorded that the animation has not shown yet.
    bool track_unrevealed() const {
        std::lock_guard guard(track.lock);
        return track.revealed < static_cast<int>(track.points.size());
    }

    void paint_persistent(gfx::canvas& layer, const gfx::surface& background) override;
    bool draws_persistent() const override;
    void paint_below_widgets(gfx::canvas& g) override;

    mouse_counters counters;
    int button_mask = 0;
    track_store track;
    relaxed<int> track_marks; // every recorded point marked in white
    relaxed<int> wheel_idle_countdown;
    relaxed<int> ball_x, ball_y;

  private:
    void draw_track(gfx::canvas& g);

    ui_mgr& ui_;
    report_ring& ring_;
    int screen_w_, screen_h_;
    const gfx::image* ball_image_ = nullptr;
    platform::window_host* window_ = nullptr;
    bool counters_moved_ = false;             // UI thread
    int ticks_since_readout_ = readout_ticks; // UI thread
    wheel_notches wheel_, hwheel_;            // UI thread: the fractions of a notch so far
};
