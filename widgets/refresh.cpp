#include "widgets/refresh.h"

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
