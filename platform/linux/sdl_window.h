// The main window over SDL2: one borderless window covering the primary display, its event
// loop on the UI thread, the invalid region, forced repaints and the 8 ms timer.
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
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace platform {

// The display connection. Opening it stands for the runtime services a window program brings
// up before its first window; without it the program cannot run.
class sdl_display {
  public:
    // Null, with `error` set, when no display can be opened.
    static std::unique_ptr<sdl_display> open(std::string& error);
    ~sdl_display();
    sdl_display(const sdl_display&) = delete;
    sdl_display& operator=(const sdl_display&) = delete;

    // The size of the primary display in pixels.
    gfx::rect primary_bounds() const;

  private:
    sdl_display() = default;
};

// Shows a message box (and writes the text to standard error); returns when it is closed.
void show_message_box(const std::string& caption, const std::string& text);

class sdl_window final : public window_host {
  public:
    sdl_window(const sdl_display& display, const std::string& title,
               std::span<const std::uint8_t> icon_png);
    ~sdl_window() override;
    sdl_window(const sdl_window&) = delete;
    sdl_window& operator=(const sdl_window&) = delete;

    bool ok() const { return window_ != nullptr; }
    const std::string& error() const { return error_; }

    // Runs the event loop until end_modal(); the client gets paints, ticks and close requests.
    void run_modal(window_client& client, std::chrono::milliseconds timer_period);

    void invalidate(const gfx::rect& r) override;
    void invalidate_all() override;
    void force_repaint() override;
    void paint_now() override;
    gfx::point cursor_position() override;
    void set_cursor_position(gfx::point p) override;
    bool is_foreground() override;
    void end_modal() override;

    // Queues packets for the UI thread; any thread.
    void post(std::vector<raw_packet>& packets);
    // Called once, on the UI thread, when the first frame has reached the screen.
    void on_first_frame(std::function<void()> hook) { first_frame_ = std::move(hook); }
    // The deepest the packet queue has been.
    std::size_t max_queue_depth() const { return packets_.peak(); }
    // Round trips to the display server for the cursor, since the window was made.
    std::uint64_t cursor_warps() const { return warps_.load(); }
    std::uint64_t cursor_queries() const { return cursor_queries_.load(); }

    // At most this many packets are handled before the window looks at its events and paints
    // again, so that it, its Quit button and Alt+F4 stay live under any load.
    static constexpr std::size_t packets_per_paint = 2048;

  private:
    // True when packets are left for the next round.
    bool deliver_packets(window_client& client);
    void wake_for(bool urgent);
    void warp_cursor_if_moved();
    bool paint_pending();
    bool on_ui_thread() const;
    bool force_pending();
    void wake();
    void handle_event(const SDL_Event& ev, window_client& client);
    void paint(window_client& client);
    void update_cursor(window_client& client);
    void prefault_window_pixels();
    void finish_prefault();

    SDL_Window* window_ = nullptr;
    window_client* client_ = nullptr; // while the modal run lasts
    SDL_Cursor* hand_cursor_ = nullptr;
    SDL_Cursor* arrow_cursor_ = nullptr;
    bool hand_shown_ = false;
    std::string error_;
    std::uint32_t wake_event_ = 0;
    std::function<void()> first_frame_; // UI thread only
    std::thread prefault_;              // joined before the surface can change

    // The cursor is the program's own: it follows the raw motion of the mouse under test, and
    // the system cursor is moved to it at most once per batch of packets.
    std::atomic<int> cursor_x_{0}, cursor_y_{0};
    bool cursor_moved_ = false; // UI thread only
    std::atomic<std::uint64_t> warps_{0}, cursor_queries_{0};

    packet_queue packets_;
    std::atomic<bool> packets_wake_pending_{false};
    std::atomic<bool> idle_{false}; // the UI thread waits without a tick
    std::atomic<std::thread::id> ui_thread_{};
    std::vector<raw_packet> batch_; // UI thread only
    std::mutex mutex_;
    std::condition_variable painted_;
    invalid_region invalid_;
    bool wake_pending_ = false;
    bool force_pending_ = false;
    bool closing_ = false;
    std::uint64_t paint_count_ = 0;
    std::atomic<bool> end_{false};
};

} // namespace platform
