// What every backend's main window does alike: the invalid region, forced repaints, the packet
// queue between the input threads and the UI thread, the program's own cursor, the 8 ms timer
// and the frame pacing of the modal loop. A backend supplies the window system's part: waiting
// for its events, waking that wait, putting pixels on the screen, moving the system cursor.
#pragma once

#include "platform/gfx.h"
#include "platform/invalid_region.h"
#include "platform/packet_queue.h"
#include "platform/window_client.h"
#include "platform/window_host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace platform {

class event_window : public window_host {
  public:
    // Runs the event loop until end_modal(); the client gets paints, ticks and close requests.
    void run_modal(window_client& client, std::chrono::milliseconds timer_period);

    void invalidate(const gfx::rect& r) override;
    void invalidate_all() override;
    void force_repaint() override;
    void paint_now() override;
    gfx::point cursor_position() override;
    void set_cursor_position(gfx::point p) override;
    void set_moves_system_pointer(bool moves) override { moves_system_pointer_ = moves; }
    void end_modal() override;

    // Queues packets for the UI thread; any thread.
    void post(std::vector<raw_packet>& packets);
    // Called once, on the UI thread, when the first frame has reached the screen.
    void on_first_frame(std::function<void()> hook) { first_frame_ = std::move(hook); }
    // Called on the UI thread after every frame that reached the screen (a benchmark's watch).
    void on_frame_shown(std::function<void()> hook) { frame_shown_ = std::move(hook); }
    // The deepest the packet queue has been.
    std::size_t max_queue_depth() const { return packets_.peak(); }
    // Round trips to the window system for the cursor, since the window was made.
    std::uint64_t cursor_warps() const { return warps_.load(); }
    std::uint64_t cursor_queries() const { return cursor_queries_.load(); }

    // At most this many packets are handled before the window looks at its events and paints
    // again, so that it, its Quit button and Alt+F4 stay live under any load.
    static constexpr std::size_t packets_per_paint = 2048;

  protected:
    // Any thread: makes a wait_for_events in progress (or the next one) return.
    virtual void wake() = 0;
    // On the UI thread: waits up to timeout_ms (-1: without limit) for the window system's
    // events and handles every one that is there.
    virtual void wait_for_events(int timeout_ms, window_client& client) = 0;
    // The window's client area, in pixels.
    virtual gfx::point client_size() = 0;
    // Puts these rectangles of the frame on the screen (at least hands them to the display
    // server, in order); false when nothing could be shown.
    virtual bool show(const gfx::surface& frame, std::span<const gfx::rect> rects) = 0;
    // Moves the system cursor to a client position.
    virtual void warp_system_cursor(gfx::point p) = 0;
    virtual void show_hand_cursor(bool hand) = 0;
    // Before anything can change the window's pixels.
    virtual void before_paint() {}

    // Where the system cursor was when the window was made: the one time it is asked.
    void start_cursor_at(gfx::point p);
    // From the backend's destructor: no forced repaint waits for this window any longer.
    void close_for_good();
    window_client* client() const { return client_; }
    // The cursor shape last asked for: the hand or the arrow.
    bool hand_cursor_shown() const { return hand_shown_; }
    // Whether end_modal() was called: the event handling stops at once.
    bool ending() const { return end_.load(); }

  private:
    // True when packets are left for the next round; `urgent` tells whether anything but
    // movement came (a button, a key, an arrival), which the next frame shows sooner.
    bool deliver_packets(window_client& client, bool& urgent);
    bool run_due_ticks(window_client& client, std::chrono::steady_clock::time_point& next_tick,
                       std::chrono::milliseconds timer_period);
    void wake_for(bool urgent);
    int settle_wait(int timeout_ms, int frame_timeout_ms);
    bool on_ui_thread() const;
    void warp_cursor_if_moved();
    bool paint_pending();
    bool force_pending();
    // True when something was painted.
    bool paint(window_client& client);
    void update_cursor(window_client& client);

    window_client* client_ = nullptr; // while the modal run lasts
    bool hand_shown_ = false;
    std::function<void()> first_frame_; // UI thread only
    std::function<void()> frame_shown_; // UI thread only

    // The cursor is the program's own: it follows the raw motion of the mouse under test, and
    // the system cursor is moved to it at most once per batch of packets.
    std::atomic<int> cursor_x_{0}, cursor_y_{0};
    bool cursor_moved_ = false;        // UI thread only
    bool moves_system_pointer_ = true; // UI thread only
    std::atomic<std::uint64_t> warps_{0}, cursor_queries_{0};

    packet_queue packets_;
    std::atomic<bool> packets_wake_pending_{false};
    std::atomic<bool> idle_{false}; // the UI thread waits without a tick
    std::atomic<std::thread::id> ui_thread_{};
    packet_batch batch_; // UI thread only
    std::mutex mutex_;
    std::condition_variable painted_;
    invalid_region invalid_;
    bool wake_pending_ = false;
    // The UI thread waits past the next frame (or without end): only then does a change from
    // another thread have to wake it. Otherwise it looks at the region before a frame is due.
    bool waits_long_ = false;
    bool force_pending_ = false;
    bool closing_ = false;
    std::uint64_t paint_count_ = 0;
    std::atomic<bool> end_{false};
};

} // namespace platform
