#include "features/mouse/mouse_test.h"

#include "platform/window_host.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr gfx::argb white = 0xFFFFFFFF;
constexpr int ball_size = 48;

// Past an edge the ball comes back in on the other side.
int wrap_ball(int v, int limit) {
    if (v < 0)
        return limit;
    if (v > limit)
        return 0;
    return v;
}

} // namespace

void track_store::clear() {
    std::lock_guard guard(lock);
    std::vector<gfx::point>().swap(points);
    drawn = 0;
    revealed = 0;
}

void mouse_test::set_counter_colour(int raw_button, std::uint32_t colour) {
    if (raw_button < 0 || raw_button >= button_count)
        return;
    if (_UI_ITEM* lamp = ui_.find_widget(button_at(raw_button).lamp)) {
        lamp->counter_color = colour;
        ui_.invalidate_widget(lamp);
    }
}

void mouse_test::update_counters_text() {
    counters_moved_ = false;
    ticks_since_readout_ = 0;
    ui_.set_widget_text("xy", counter_text(counters));
}

void mouse_test::show_moved_counters() {
    if (counters_moved_ && ticks_since_readout_ >= readout_ticks)
        update_counters_text();
}

void mouse_test::show_counters_now() {
    if (counters_moved_)
        update_counters_text();
}

void mouse_test::apply_buttons(std::uint16_t flags) {
    for (const mouse_button& b : mouse_buttons) {
        if (flags & b.down) {
            button_mask |= b.mask_bit;
            track.colour = b.colour;
            if (_UI_ITEM* w = ui_.find_widget(b.lamp))
                w->counter_a++;
            ui_.set_widget_checked(b.lamp, 1);
        }
        if (flags & b.up) {
            button_mask &= ~b.mask_bit;
            if (_UI_ITEM* w = ui_.find_widget(b.lamp))
                w->counter_b++;
            ui_.set_widget_checked(b.lamp, 0);
        }
    }
}

void mouse_test::apply_wheel(const mouse_packet& m) {
    // A report with less than a notch still shows the ball (the wheel moved); the count and
    // the ball's step wait for the whole notch.
    if (m.button_flags & mouse_flag::wheel)
        wheel_step(false, wheel_.add(m.wheel_data));
    if (m.button_flags & mouse_flag::hwheel)
        wheel_step(true, hwheel_.add(m.hwheel_data));
}

void mouse_test::pen(bool down) {
    track.append(down ? counters.cursor_pos : track_store::lift);
}

void mouse_test::wheel_step(bool horizontal, int notches) {
    ui_.invalidate({ball_x, ball_y, ball_box, ball_box});
    wheel_idle_countdown = wheel_idle_ticks;
    counters.add_wheel(horizontal, notches);
    if (horizontal) {
        ball_x = wrap_ball(ball_x + 8 * notches, screen_w_ - 49);
    } else {
        // A notch away from the user moves the ball up.
        ball_y = wrap_ball(ball_y - 8 * notches, screen_h_ - 49);
    }
    ui_.invalidate({ball_x, ball_y, ball_box, ball_box});
    update_counters_text();
}

void mouse_test::apply_movement(const mouse_packet& m, std::uint32_t time_ms) {
    if (m.dx == 0 && m.dy == 0)
        return;
    counters.add_movement(m.dx, m.dy);
    ring_.stamp(time_ms);
    move_cursor(m);
    if (button_mask != 0)
        track.append(counters.cursor_pos);
}

void mouse_test::move_cursor(const mouse_packet& m) {
    if (m.dx == 0 && m.dy == 0)
        return;
    counters.move_cursor(m.dx, m.dy, screen_w_, screen_h_);
    counters_moved_ = true;
    if (window_)
        window_->set_cursor_position(counters.cursor_pos);
}

void mouse_test::centre_ball() {
    ball_x = screen_w_ / 2 - ball_size / 2;
    ball_y = screen_h_ / 2 - ball_size / 2;
}

void mouse_test::on_timer() {
    if (ticks_since_readout_ < readout_ticks)
        ++ticks_since_readout_;
    show_moved_counters();
    if (wheel_idle_countdown <= 0)
        return;
    wheel_idle_countdown -= 1;
    if (wheel_idle_countdown != 0)
        return;
    ui_.invalidate({ball_x, ball_y, ball_box, ball_box});
    centre_ball();
    counters.wheel_count_w = counters.wheel_count_t = 0;
    wheel_.clear();
    hwheel_.clear();
    update_counters_text();
}

void mouse_test::reset() {
    counters.move_total_x = counters.move_total_y = 0;
    track.reset = 1;
    for (const mouse_button& b : mouse_buttons)
        if (_UI_ITEM* w = ui_.find_widget(b.lamp)) {
            w->counter_a = 0;
            w->counter_b = 0;
        }
    track.clear();
}

// ---- drawing ----------------------------------------------------------------------------

void mouse_test::paint_persistent(gfx::canvas& layer, const gfx::surface& background) {
    if (track.reset) {
        layer.copy_from(background, {0, 0, background.width(), background.height()});
        track.reset = 0;
    }
    draw_track(layer);
}

bool mouse_test::draws_persistent() const {
    return track.reset || track.drawn < static_cast<int>(track.points.size());
}

void mouse_test::draw_track(gfx::canvas& g) {
    // Only the UI thread changes the points, and this is the UI thread.
    const std::vector<gfx::point>& pts = track.points;
    const int n = static_cast<int>(pts.size());
    const gfx::argb colour = track.colour;
    const bool marks = track_marks != 0;
    const gfx::point lift = track_store::lift;

    std::vector<gfx::rect> drawn_on;
    auto dot = [&](gfx::point p) {
        g.fill_ellipse({p.x - 1, p.y - 1, 3, 3}, colour);
        if (marks)
            g.fill_ellipse({p.x - 2, p.y - 2, 4, 4}, white);
        drawn_on.push_back({p.x - 2, p.y - 2, 5, 5});
    };
    for (int i = std::max(0, track.drawn.load()); i < n; ++i) {
        const gfx::point p = pts[i];
        if (i == 0) {
            if (p != lift)
                dot(p);
            continue;
        }
        const gfx::point q = pts[i - 1];
        if (q == lift) {
            if (p.x != -1 && p.y != -1)
                dot(p); // a stroke starts
        } else if (p == lift) {
            if (q.x != -1 && q.y != -1)
                dot(q); // a stroke ends
        } else {
            g.line(q, p, colour, 3, gfx::dash::solid, true);
            if (marks)
                g.fill_ellipse({q.x - 2, q.y - 2, 4, 4}, white);
            // The line's width and its round caps reach 2 px past either end.
            drawn_on.push_back(gfx::unite({q.x - 2, q.y - 2, 5, 5}, {p.x - 2, p.y - 2, 5, 5}));
        }
    }
    track.drawn = n;
    if (!drawn_on.empty()) {
        std::lock_guard guard(track.lock);
        track.unshown.insert(track.unshown.end(), drawn_on.begin(), drawn_on.end());
    }
}

void mouse_test::paint_below_widgets(gfx::canvas& g) {
    if (wheel_idle_countdown > 0 && ball_image_)
        g.draw_image(*ball_image_, ball_x, ball_y);
}

// ---- the animation thread's part ---------------------------------------------------------

// The points, the drawn mark and the revealed mark are read and written under the track's lock
// as one: a reset between them would leave `revealed` past the end of the next stroke.
void mouse_test::reveal_track(bool layers_ready, platform::window_host& window) {
    if (!layers_ready)
        return;
    std::vector<gfx::rect> shown;
    {
        std::lock_guard guard(track.lock);
        track.revealed = track.drawn.load();
        shown.swap(track.unshown);
    }
    // Outside the lock: the UI thread may need it before it can paint.
    for (const gfx::rect& r : shown)
        window.invalidate({r.x - 3, r.y - 3, r.w + 6, r.h + 6});
    if (!shown.empty())
        window.force_repaint();
}
