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

bool pass_timer::sleep(std::stop_token stop, std::chrono::milliseconds period, bool idle) {
    // Kicked during the last period: the work is still coming, so the pass runs on at its
    // period rather than once per kick.
    if (!idle || kicked_.exchange(false))
        return sleep_unless_stopped(stop, period);
    std::unique_lock lk(lock_);
    // Said before the kick flag is read: a kicker that raises the flag after this sees it, and
    // takes the lock (so the wait below has begun) before it notifies.
    sleeping_.store(true);
    wake_.wait(lk, stop, [this] { return kicked_.load(); });
    sleeping_.store(false);
    // The kick stays raised: the pass runs now and once more a period later, so that input
    // that keeps coming finds it awake instead of waking it once per batch.
    return !stop.stop_requested();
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

bool refresh_pass(ui_mgr& ui) {
    const int countdown = ui.dblclick_countdown.decrement_if_positive();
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
