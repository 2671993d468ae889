// What a window calls back into: the program's message routing.
#pragma once

#include "platform/gfx.h"
#include "platform/raw_input.h"

#include <span>

namespace platform {

class window_client {
  public:
    virtual ~window_client() = default;
    // Paints the region and returns the surface whose pixels in it (one pixel wider and
    // higher per rectangle) go to the screen.
    virtual const gfx::surface& on_paint(std::span<const gfx::rect> region) = 0;
    // One packet of the input source, on the UI thread, in the order they came.
    virtual void on_raw_input(const raw_packet& packet) = 0;
    // After the packets taken in one go: what only their last state decides happens here once.
    virtual void on_input_batch_end() {}
    // The 8 ms timer.
    virtual void on_timer() = 0;
    // Whether the timer has anything to do; while it has not, an idle window sleeps until
    // input, a repaint or the system wakes it.
    virtual bool wants_timer() { return true; }
    // The screen the window covers changed size (a new resolution): the window now has it.
    virtual void on_screen_changed(int width, int height) {
        (void)width;
        (void)height;
    }
    // The window manager asks the window to close, or Alt+F4 was pressed on the display
    // server's own keyboard.
    virtual void on_close_request() = 0;
    // A left click of the display server's own pointer at a place in the window. While devices
    // are read directly this is the same click again; during a replay it is the bench's only
    // way in.
    virtual void on_system_click(gfx::point at) { (void)at; }
    // Whether the pointer should show the hand cursor.
    virtual bool wants_hand_cursor() = 0;
};

} // namespace platform
