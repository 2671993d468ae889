// The main window over SDL2: one borderless window covering the primary display, its events
// on the UI thread, its pixels through the window surface.
//
// Implements: the window host (repaint of a region, small frames put straight to the X window,
// the cursor shapes, warping the pointer, a wake from any thread); the focus taken back on a bare
// X station with no window manager; close requests from the display server; a new resolution
// of the display followed (the window is resized to the new screen where no window manager
// does it) and handed to the client to lay out again.
// Does not: tell a session's end apart from a close (a desktop ends the program through
// SIGTERM, see quit_signals); give keys or clicks of the display server to the program (input
// comes from the devices under test, see evdev_source); scale for a display's DPI.
#pragma once

#include "platform/event_window.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace platform {

class x11_image_put;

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

// SDL asks for the desktop's session bus as it starts (input methods, the screen saver). Where
// no bus is named and none waits at $XDG_RUNTIME_DIR/bus, libdbus would fork a launcher out of
// the already threaded program, which can hang it there, and leave a bus daemon behind on a line
// PC: the environment then says there is no bus. It changes the environment, so it must run
// before any other thread starts.
void keep_sdl_off_bus_autolaunch();

// Xlib writes out its requests whenever the next one does not fit in its buffer, 16 KB unless
// the environment says otherwise: a frame of a few changed rectangles of some 20 KB each (the
// button lamps) left in as many writes, each one waking the display server, which on a virtual
// machine costs the UI thread more than the pixels. With room for such a frame it leaves in one
// write. Changes the environment: before any other thread starts, and before SDL opens the
// display. A size the user set stays.
void give_xlib_room_for_a_frame();

// What the program sets up in its environment before SDL starts: both of the above.
void prepare_environment_for_sdl();

// Shows a message box (and writes the text to standard error); returns when it is closed.
void show_message_box(const std::string& caption, const std::string& text);

class sdl_window final : public event_window {
  public:
    sdl_window(const sdl_display& display, const std::string& title,
               std::span<const std::uint8_t> icon_png);
    ~sdl_window() override;
    sdl_window(const sdl_window&) = delete;
    sdl_window& operator=(const sdl_window&) = delete;

    bool ok() const { return window_ != nullptr; }
    const std::string& error() const { return error_; }

    bool is_foreground() override;

  private:
    void wake() override;
    void wait_for_events(int timeout_ms, window_client& client) override;
    gfx::point client_size() override;
    bool show(const gfx::surface& frame, std::span<const gfx::rect> rects) override;
    void warp_system_cursor(gfx::point p) override;
    gfx::point system_pointer_at(gfx::point sdl_says);
    void show_hand_cursor(bool hand) override;
    void before_paint() override;

    void handle_event(const SDL_Event& ev, window_client& client);
    void handle_pending_events(window_client& client);
    void prefault_window_pixels();
    void stop_pointer_motion_events();
    void watch_screen_size();
    void follow_screen(int root_w, int root_h);
    bool window_manager_runs() const;
    bool show_through_sdl(const gfx::surface& frame, std::span<const gfx::rect> rects);

    SDL_Window* window_ = nullptr;
    SDL_Cursor* hand_cursor_ = nullptr;
    SDL_Cursor* arrow_cursor_ = nullptr;
    std::string error_;
    std::uint32_t wake_event_ = 0;
    std::thread prefault_; // joined before the surface can change
    // The X11 connection and window under SDL's, for the warp and the direct put; none on
    // another video driver.
    void* x11_display_ = nullptr;
    unsigned long x11_window_ = 0;
    unsigned long x11_root_ = 0; // whose size is the screen's
    // Another window held the focus when last asked: not asked again before then.
    std::chrono::steady_clock::time_point focus_elsewhere_until_{};
    // Small changes go to the X window directly, without the round trip of SDL's update.
    std::unique_ptr<x11_image_put> direct_put_;
    // On X11 the UI thread waits in poll() on the display's socket and this eventfd, which
    // wake() writes: SDL's own wake-up is a message sent through the display server.
    int wake_fd_ = -1;
    std::chrono::steady_clock::time_point last_pump_{}; // UI thread only
};

} // namespace platform
