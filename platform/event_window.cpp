#include "platform/event_window.h"

#include <algorithm>

namespace platform {

namespace {
constexpr auto force_repaint_timeout = std::chrono::milliseconds(250);
// Frames at the refresh rate of a common display: painting more often shows nobody anything
// and costs the UI thread what a fast mouse needs.
constexpr auto frame_interval = std::chrono::microseconds(16667);
} // namespace

void event_window::start_cursor_at(gfx::point p) {
    cursor_queries_++;
    cursor_x_ = p.x;
    cursor_y_ = p.y;
}

void event_window::close_for_good() {
    {
        std::lock_guard lk(mutex_);
        closing_ = true;
    }
    painted_.notify_all();
}

void event_window::invalidate(const gfx::rect& r) {
    if (r.empty())
        return;
    bool need_wake;
    {
        std::lock_guard lk(mutex_);
        invalid_.add(r);
        need_wake = !wake_pending_ && waits_long_ && !on_ui_thread();
        wake_pending_ = wake_pending_ || need_wake;
    }
    if (need_wake)
        wake();
}

// The UI thread looks at the region before it waits again (also when it handles the window
// system's events inside a wait): waking it costs a pass of the loop and gains nothing.
bool event_window::on_ui_thread() const {
    return ui_thread_.load() == std::this_thread::get_id();
}

// A wait that ends after the next frame would is cut short to the frame when the region
// already holds something; said under the lock that invalidate() takes, so that a change made
// meanwhile either is seen here or wakes the wait.
int event_window::settle_wait(int timeout_ms, int frame_timeout_ms) {
    std::lock_guard lk(mutex_);
    waits_long_ = timeout_ms < 0 || timeout_ms > frame_timeout_ms;
    if (force_pending_)
        return 0;
    if (waits_long_ && !invalid_.empty()) {
        waits_long_ = false;
        return frame_timeout_ms;
    }
    return timeout_ms;
}

void event_window::invalidate_all() {
    const gfx::point size = client_size();
    std::lock_guard lk(mutex_);
    invalid_.set({0, 0, std::max(size.x, 1), std::max(size.y, 1)});
    if (!wake_pending_ && waits_long_ && !on_ui_thread()) {
        wake_pending_ = true;
        wake();
    }
}

void event_window::force_repaint() {
    std::unique_lock lk(mutex_);
    if (closing_)
        return;
    const std::uint64_t seen = paint_count_;
    force_pending_ = true;
    wake_pending_ = true;
    wake();
    painted_.wait_for(lk, force_repaint_timeout, [&] { return paint_count_ != seen || closing_; });
}

void event_window::paint_now() {
    if (client_)
        paint(*client_);
}

gfx::point event_window::cursor_position() {
    return {cursor_x_.load(), cursor_y_.load()};
}

void event_window::set_cursor_position(gfx::point p) {
    if (p == cursor_position())
        return;
    cursor_x_ = p.x;
    cursor_y_ = p.y;
    cursor_moved_ = true;
}

// A warp is a round trip to the window system: once per batch, not once per report, or an
// 8000 Hz mouse would keep the UI thread waiting on it.
void event_window::warp_cursor_if_moved() {
    if (!cursor_moved_ || !moves_system_pointer_)
        return;
    cursor_moved_ = false;
    warp_system_cursor(cursor_position());
    warps_++;
}

void event_window::end_modal() {
    end_ = true;
    wake();
}

// Movement alone does not wake the UI thread: what it changes is shown at the next frame, which
// (or the tick, when no frame is coming) takes it from the queue. A button, a key or an arrival
// wakes it at once.
void event_window::wake_for(bool urgent) {
    if (urgent && !packets_wake_pending_.exchange(true))
        wake();
}

void event_window::post(std::vector<raw_packet>& packets) {
    const bool urgent = std::any_of(packets.begin(), packets.end(),
                                    [](const raw_packet& p) { return !is_movement_only(p); });
    packets_.post(packets);
    wake_for(urgent || idle_.load());
}

bool event_window::deliver_packets(window_client& client, bool& urgent) {
    packets_wake_pending_ = false;
    packets_.take(batch_, packets_per_paint);
    if (const std::uint32_t lost = packets_.take_lost())
        client.on_raw_input({batch_.empty() ? 0 : batch_.front().time_ms, reports_lost{0, lost}});
    urgent = false;
    for (const raw_packet& p : batch_) {
        if (end_)
            break;
        urgent = urgent || !is_movement_only(p);
        client.on_raw_input(p);
    }
    if (!batch_.empty())
        client.on_input_batch_end();
    return batch_.size() == packets_per_paint;
}

bool event_window::paint_pending() {
    std::lock_guard lk(mutex_);
    return !invalid_.empty() || force_pending_;
}

bool event_window::force_pending() {
    std::lock_guard lk(mutex_);
    return force_pending_;
}

bool event_window::paint(window_client& client) {
    before_paint();
    warp_cursor_if_moved();
    std::vector<gfx::rect> region;
    bool forced;
    {
        std::lock_guard lk(mutex_);
        region = invalid_.take();
        forced = force_pending_;
        force_pending_ = false;
        wake_pending_ = false;
    }
    if (!region.empty()) {
        const gfx::surface& frame = client.on_paint(region);
        // Each rectangle is shown one pixel wider and higher: what the painters draw on its
        // right and bottom edges.
        std::vector<gfx::rect> shown;
        for (const gfx::rect& r : region) {
            const gfx::rect c =
                gfx::intersect({r.x, r.y, r.w + 1, r.h + 1}, {0, 0, frame.width(), frame.height()});
            if (!c.empty())
                shown.push_back(c);
        }
        if (!shown.empty() && show(frame, shown)) {
            if (first_frame_) {
                first_frame_();
                first_frame_ = nullptr;
            }
            if (frame_shown_)
                frame_shown_();
        }
    }
    if (forced || !region.empty()) {
        std::lock_guard lk(mutex_);
        ++paint_count_;
    }
    painted_.notify_all();
    return !region.empty();
}

void event_window::update_cursor(window_client& client) {
    const bool hand = client.wants_hand_cursor();
    if (hand == hand_shown_)
        return;
    hand_shown_ = hand;
    show_hand_cursor(hand);
}

// The ticks that fell due while the thread waited for a frame, each in turn, so that what
// counts ticks keeps its time; after a longer stall, the count starts again from now instead
// of catching up.
bool event_window::run_due_ticks(window_client& client,
                                 std::chrono::steady_clock::time_point& next_tick,
                                 std::chrono::milliseconds timer_period) {
    using clock = std::chrono::steady_clock;
    constexpr int most_due = 3;
    int ran = 0;
    while (clock::now() >= next_tick && ran < most_due) {
        client.on_timer();
        ++ran;
        next_tick += timer_period;
    }
    if (next_tick <= clock::now())
        next_tick = clock::now() + timer_period;
    return ran > 0;
}

void event_window::run_modal(window_client& client, std::chrono::milliseconds timer_period) {
    using clock = std::chrono::steady_clock;
    auto next_tick = clock::now() + timer_period;
    auto next_frame = clock::now();
    auto last_frame = next_frame - frame_interval;
    auto last_delivery = last_frame;
    before_paint();
    client_ = &client;
    ui_thread_ = std::this_thread::get_id();
    invalidate_all();
    bool more_packets = false;
    while (!end_) {
        const bool ticking = client.wants_timer();
        // Idle: no tick, so movement must wake the loop too. Said before the queue is looked
        // at, so that a packet posted meanwhile is either seen here or wakes the wait.
        idle_.store(!ticking);
        more_packets = more_packets || (!ticking && packets_.size() > 0);
        const auto now = clock::now();
        // Movement queued or still coming (some was delivered within the last frame) is a
        // frame to come as much as a changed region is. The ticks that fall due before a frame
        // run with it: one wake-up a frame instead of one or two a tick, and the ticks' work is
        // all shown by then.
        const bool painting =
            paint_pending() || packets_.size() > 0 || now - last_delivery < frame_interval;
        const auto until = painting ? next_frame : next_tick;
        const auto ms_until = [now](clock::time_point t) {
            return static_cast<int>(std::max<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(t - now).count(), 0));
        };
        const int timeout = more_packets ? 0 : !ticking && !painting ? -1 : ms_until(until);
        wait_for_events(settle_wait(timeout, ms_until(next_frame)), client);
        {
            std::lock_guard lk(mutex_);
            waits_long_ = false;
        }
        idle_.store(false);
        if (!ticking)
            next_tick = std::max(next_tick, clock::now());
        const bool ticked = run_due_ticks(client, next_tick, timer_period);
        bool urgent = false;
        more_packets = deliver_packets(client, urgent);
        if (!batch_.empty())
            last_delivery = clock::now();
        // A press shown a whole frame late looks like a slow switch: after anything but
        // movement the next frame comes half a frame after the last one at the latest.
        if (urgent)
            next_frame = std::min(next_frame, last_frame + frame_interval / 2);
        update_cursor(client);
        // A frame due within half a tick is painted at the tick: the thread wakes for both at
        // once, a wake-up fewer per frame.
        const auto frame_due = ticked ? next_frame - timer_period / 2 : next_frame;
        // Frames keep to 60 a second, early at a tick or not; one that showed nothing is
        // not a frame, and after a pause the next may come at once.
        const auto checked = clock::now();
        if (checked >= frame_due || force_pending()) {
            if (paint(client)) {
                last_frame = clock::now();
                next_frame = std::max(next_frame + frame_interval, last_frame + frame_interval / 2);
            } else if (next_frame <= checked) {
                // Input that changed nothing (another keyboard's keys, a silent report) must
                // not leave the frame due: the loop would wait 0 ms again and again. A press
                // still brings the next frame forward.
                next_frame = checked + frame_interval;
            }
        }
    }
    client_ = nullptr;
    ui_thread_ = std::thread::id();
    close_for_good();
}

} // namespace platform
