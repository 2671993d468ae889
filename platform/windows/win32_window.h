// The main window over Win32: one borderless popup covering the primary screen, its messages
// on the UI thread, its pixels through a top-down DIB. Raw Input and device notifications come
// to this window; whoever reads them installs a handler for its messages.
//
// Implements: the window host (repaint of a region, the cursor shapes, warping the pointer, a
// wake from any thread); the session's end (WM_ENDSESSION records the unit in progress before
// Windows ends the process); a new resolution resizes the window to the primary screen and
// hands the new size to the client to lay out again.
// Does not: stop signals (Windows has none: the session's end stands in for SIGTERM); a console
// of its own (use_parent_console writes to the one it was started from, if any; testap.com,
// its console twin, has one); scale for a monitor's DPI beyond what the manifest declares.
#pragma once

#include "platform/event_window.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The primary screen's size in pixels.
gfx::rect primary_screen();

// A window program has no console of its own: started from one (testap.exe --help in cmd),
// it writes to that console; started by double click, nowhere. cmd does not wait for it and
// never sees its exit code: testap.com is the command line's program.
void use_parent_console();

// The console program's text reaches its console as the UTF-8 it is written in (the console
// shows "C:\résultats 測試" as written, not in its OEM code page); the console's own code page
// is put back when the program exits. Redirected output is the same UTF-8 bytes.
void use_utf8_console();

// Shows a message box (and writes the text to standard error); returns when it is closed.
void show_message_box(const std::string& caption, const std::string& text);

class win32_window final : public event_window {
  public:
    win32_window(const std::string& title, std::span<const std::uint8_t> icon_png);
    ~win32_window() override;
    win32_window(const win32_window&) = delete;
    win32_window& operator=(const win32_window&) = delete;

    bool ok() const { return window_ != nullptr; }
    const std::string& error() const { return error_; }
    HWND handle() const { return window_; }

    bool is_foreground() override;

    // The user's session ends (log-off, shut-down): called on the UI thread, after which the
    // system may end the process at any moment; what must be kept is kept in it.
    void on_session_end(std::function<void()> hook) { session_end_ = std::move(hook); }

    // Messages the window itself does not handle (WM_INPUT, WM_DEVICECHANGE, ...) go to these
    // handlers first, on the UI thread, until one returns true.
    using message_handler = std::function<bool(UINT message, WPARAM w, LPARAM l)>;
    // Returns the handler's number, for removing it.
    int add_message_handler(message_handler handler);
    void remove_message_handler(int id);

  private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT on_message(UINT message, WPARAM w, LPARAM l);

    void wake() override;
    void wait_for_events(int timeout_ms, window_client& client) override;
    gfx::point client_size() override;
    bool show(const gfx::surface& frame, std::span<const gfx::rect> rects) override;
    void warp_system_cursor(gfx::point p) override;
    // After a change to a larger resolution, the part of the window beyond the frame (which
    // keeps the size the window started with) in black.
    void erase_beyond_frame(HDC dc);
    void show_hand_cursor(bool hand) override;

    HWND window_ = nullptr;
    int frame_w_ = 0, frame_h_ = 0; // of the last frame shown; UI thread only
    HICON icon_ = nullptr;
    HCURSOR hand_cursor_ = nullptr;
    HCURSOR arrow_cursor_ = nullptr;
    std::string error_;
    std::vector<std::pair<int, message_handler>> handlers_;
    std::function<void()> session_end_;
    int next_handler_ = 1;
};

} // namespace platform
