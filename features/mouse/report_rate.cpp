#include "features/mouse/report_rate.h"

#include "common/texts.h"
#include "widgets/pass_timer.h"

#include <algorithm>
#include <string>

void report_ring::stamp(std::uint32_t t) {
    const std::uint64_t n = written_.load(std::memory_order_relaxed);
    // Release, so that a reader that sees this stamp also sees every earlier count of written_.
    times_[n % capacity].store(t, std::memory_order_release);
    written_.store(n + 1, std::memory_order_release);
}

report_ring::walk report_ring::count_once(std::uint32_t now) const {
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    if (written == 0)
        return {0, false};
    const std::uint64_t newest = written - 1;
    const std::uint32_t newest_t = times_[newest % capacity].load(std::memory_order_relaxed);
    if (static_cast<std::int32_t>(now - newest_t) < fresh_ms)
        now = newest_t;
    const std::uint64_t stamped = std::min<std::uint64_t>(written, capacity);
    std::uint64_t k = 0;
    int count = 0;
    for (; k < stamped; ++k) {
        // Acquire: a stamp the writer has just put here brings the count of written_ that
        // came before it, which the check below then sees.
        const std::uint32_t e = times_[(newest - k) % capacity].load(std::memory_order_acquire);
        if (static_cast<std::int32_t>(now - e) >= window_ms)
            break;
        ++count;
    }
    // The writer's stamps since went to the slots `capacity - overwritten` and more back from
    // the newest; one more may be stored but not yet counted in written_.
    const std::uint64_t overwritten = written_.load(std::memory_order_relaxed) - written + 1;
    return {count, k + 1 + overwritten > capacity};
}

int report_ring::count_recent(std::uint32_t now) const {
    walk w{};
    for (int attempt = 0; attempt < 8; ++attempt) {
        w = count_once(now);
        if (!w.torn)
            break;
    }
    return w.count;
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
    ui_.set_widget_text("lost",
                        format_text(tr("lost: %llu"), static_cast<unsigned long long>(count_)));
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
