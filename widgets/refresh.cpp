/*
 * Each pass runs down the double-click window, then moves the visible lists of the current page
 * one step toward their top row and fades their scroll indicators. It reports whether anything is
 * still under way, which decides how the thread sleeps before the next pass.
 */
#include "widgets/refresh.h"

#include "platform/system.h"
#include "widgets/ui_mgr.h"

// With rh 34 and t 0, 300 first drops by 15, is still beyond 200 and lands on 135; 100 gives 85,
// 30 gives 26 and 10 gives 9.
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

bool refresh_pass(ui_mgr& ui) {
    const int countdown = ui.dblclick_countdown.decrement_if_positive();
    // Zero comes back only from the pass that ends the window; an idle countdown gives -1, so the
    // press is forgotten once.
    if (countdown == 0) {
        ui.pressed_row = -1;
        ui.last_pressed.store(nullptr);
    }
    bool busy = countdown > 0;
    if (!ui.owner())
        return busy;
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
            // Refilled on each gliding step, so the fade takes 16 passes after the list comes to
            // rest.
            w->scrollbar_fade = 80;
            ui.invalidate(area);
            busy = true;
        } else if (w->scrollbar_fade > 0) {
            w->scrollbar_fade -= 5;
            ui.invalidate(area);
            busy = true;
        }
    });
    return busy;
}

void refresh_thread(ui_mgr& ui, std::stop_token stop) {
    bool busy = true;
    do
        busy = refresh_pass(ui);
    while (ui.refresh_timer.sleep(stop, std::chrono::milliseconds(15), !busy));
}

refresh_worker::refresh_worker(ui_mgr& ui)
    : thread_([&ui](std::stop_token stop) {
          platform::name_this_thread("refresh");
          refresh_thread(ui, stop);
      }) {}

void refresh_worker::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}
