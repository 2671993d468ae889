// What the portable code needs of the main window, whatever the window system.
#pragma once

#include "platform/gfx.h"

namespace platform {

class window_host {
  public:
    virtual ~window_host() = default;

    // Adds a client rectangle to the region to repaint; any thread, never erases.
    virtual void invalidate(const gfx::rect& r) = 0;
    virtual void invalidate_all() = 0;
    // Makes the UI thread paint the invalid region now and waits until it has, with a
    // time-out so that a closing window can never hold a worker thread.
    virtual void force_repaint() = 0;
    // On the UI thread: paints the invalid region at once, before a long piece of work.
    virtual void paint_now() = 0;

    // The system cursor, in client pixels (the window covers the screen from (0, 0)).
    virtual gfx::point cursor_position() = 0;
    virtual void set_cursor_position(gfx::point p) = 0;
    // Whether set_cursor_position moves the display's own pointer too (it does unless told):
    // during a replay the bench's own mouse keeps it, to reach Quit with.
    virtual void set_moves_system_pointer(bool moves) { (void)moves; }
    // Whether the window has the input focus of the display.
    virtual bool is_foreground() = 0;
    // Ends the modal run: the event loop returns once the current message is handled.
    virtual void end_modal() = 0;
};

} // namespace platform
