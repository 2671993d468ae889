#include "features/mouse/report_rate.h"

#include "widgets/refresh.h"

#include <algorithm>
#include <string>

void report_ring::stamp(std::uint32_t t) {
    const std::uint32_t next = (head_.load(std::memory_order_relaxed) + 1) % capacity;
    times_[next].store(t, std::memory_order_relaxed);
    head_.store(next, std::memory_order_release);
    if (stamped_.load(std::memory_order_relaxed) < capacity)
        stamped_.fetch_add(1, std::memory_order_release);
}

int report_ring::count_recent(std::uint32_t now) const {
    const std::uint32_t stamped = stamped_.load(std::memory_order_acquire);
    if (stamped == 0)
        return 0;
    const std::uint32_t head = head_.load(std::memory_order_acquire);
    const std::uint32_t newest = times_[head].load(std::memory_order_relaxed);
    if (static_cast<std::int32_t>(now - newest) < fresh_ms)
        now = newest;
    // The stamped slots are the `stamped` ones ending at head (the first stamp went to 1).
    int count = 0;
    for (std::uint32_t k = 0; k < stamped; ++k) {
        const std::uint32_t e =
            times_[(head + capacity - k) % capacity].load(std::memory_order_relaxed);
        count += static_cast<std::int32_t>(now - e) < window_ms;
    }
    return count;
}

void lost_reports::add(std::uint32_t n) {
    if (n == 0)
        return;
    count_ += n;
    show();
}

void lost_reports::reset() {
    count_ = 0;
    show();
}

void lost_reports::show() {
    ui_.set_widget_text("lost", "lost: " + std::to_string(count_));
    ui_.set_widget_visible("lost", count_ > 0 ? 1 : 0);
}

void report_rate_pass(const report_ring& ring, ui_mgr& ui, std::uint32_t now, int& shown_rate) {
    const int count = ring.count_recent(now);
    if (count == shown_rate)
        return;
    ui.set_widget_text("Report", std::to_string(count));
    shown_rate = count;
}

void report_rate_thread(const report_ring& ring, ui_mgr& ui,
                        const std::function<std::uint32_t()>& clock, std::stop_token stop,
                        pass_timer& timer) {
    int shown_rate = 0;
    do
        report_rate_pass(ring, ui, clock(), shown_rate);
    while (timer.sleep(stop, std::chrono::milliseconds(50), shown_rate == 0));
}
