#include "widgets/refresh.h"

#include "widgets/paint.h"
#include "widgets/scene.h"
#include "widgets/ui_mgr.h"

#include <condition_variable>
#include <mutex>

bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds period) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lk(m);
    return !cv.wait_for(lk, stop, period, [] { return false; }) && !stop.stop_requested();
}

int glide_step(int s, int t, int rh) {
    if (s > t + rh) {
        s -= 15;
        return s > t + 200 ? s - 150 : s;
    }
    if (s < t - rh) {
        s += 15;
        return s < t - 200 ? s + 150 : s;
    }
    if (s > t + 10)
        return s - 4;
    if (s < t - 10)
        return s + 4;
    if (s > t)
        return s - 1;
    if (s < t)
        return s + 1;
    return s;
}

void refresh_pass(ui_mgr& ui) {
    if (ui.dblclick_countdown.decrement_if_positive() == 0) {
        ui.pressed_row = -1;
        ui.last_pressed.store(nullptr);
    }
    if (!ui.owner())
        return;
    std::lock_guard guard(ui.lock);
    const int page = ui.current_page();
    ui.for_each_widget([&](_UI_ITEM* w) {
        if (!w->visible || (w->page != -1 && w->page != page) || w->kind != widget_kind::list)
            return;
        const int s = w->scroll_px;
        const int next = glide_step(s, w->top_row * w->row_height, w->row_height);
        const gfx::rect area{w->x, w->y, w->width, w->height};
        if (next != s) {
            w->scroll_px = next;
            w->scrollbar_fade = 80;
            ui.invalidate(area);
        } else if (w->scrollbar_fade > 0) {
            w->scrollbar_fade -= 5;
            ui.invalidate(area);
        }
    });
}

void refresh_thread(ui_mgr& ui, std::stop_token stop) {
    do
        refresh_pass(ui);
    while (sleep_unless_stopped(stop, std::chrono::milliseconds(15)));
}

namespace {
bool is_lift(gfx::point p) {
    return p == track_store::lift;
}

// Invalidates the new track segments from `from` on; true when it looked at any point.
bool invalidate_new_segments(track_store& t, int from, platform::window_host& window) {
    std::lock_guard guard(t.lock);
    const int n = static_cast<int>(t.points.size());
    for (int i = from; i < n; ++i) {
        const gfx::point p = t.points[i];
        if (is_lift(p))
            continue;
        gfx::rect r{p.x, p.y, 1, 1};
        if (i > 0 && !is_lift(t.points[i - 1]))
            r = gfx::unite(r, {t.points[i - 1].x, t.points[i - 1].y, 1, 1});
        window.invalidate({r.x - 5, r.y - 5, r.w + 10, r.h + 10});
    }
    return from < n;
}
} // namespace

void animation_pass(scene& sc, const renderer& painter, platform::window_host& window) {
    track_store& t = sc.track;
    const int a = t.revealed;
    if (t.size() > a && painter.layers_ready()) {
        const int b = t.drawn;
        const bool looked = a < b && invalidate_new_segments(t, a, window);
        t.revealed = b;
        if (looked)
            window.force_repaint();
    }
    const int v = sc.notice_countdown.decrement_if_positive();
    if (v > 272 || v == 79 || (v >= 0 && v < 10)) {
        const gfx::rect box = sc.notice_box();
        window.invalidate({box.x, box.y, box.w + 1, box.h + 1});
        window.force_repaint();
    }
}

void animation_thread(scene& sc, const renderer& painter, platform::window_host& window,
                      std::stop_token stop) {
    do
        animation_pass(sc, painter, window);
    while (sleep_unless_stopped(stop, std::chrono::milliseconds(20)));
}
