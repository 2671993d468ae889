// Small changes of a frame straight from the program's pixels to an X window. XPutImage carries
// the pixels in the request itself: nothing is shared with the server, so nothing has to wait
// for the server to finish reading, and no reply is waited for. A frame that changed a label
// costs one write to the display's socket instead of a copy into shared memory and a round
// trip.
#pragma once

#include "platform/gfx.h"

#include <memory>
#include <span>

namespace platform {

class x11_image_put {
  public:
    // Null when the window's visual does not take the frame's 32-bit xRGB pixels as they are
    // or the server refuses a trial put. `display` is an Xlib Display*; `open` and `put` are
    // called on one thread, the UI thread.
    static std::unique_ptr<x11_image_put> open(void* display, unsigned long window);
    ~x11_image_put();
    x11_image_put(const x11_image_put&) = delete;
    x11_image_put& operator=(const x11_image_put&) = delete;

    // Sends the rectangles of `frame` (inside it) to the window at the same place; false when
    // the frame cannot be described to Xlib, and nothing was sent.
    bool put(const gfx::surface& frame, std::span<const gfx::rect> rects);

  private:
    x11_image_put(void* display, unsigned long window, void* gc, int depth)
        : display_(display), window_(window), gc_(gc), depth_(depth) {}

    void* display_;
    unsigned long window_;
    void* gc_;
    int depth_;
};

} // namespace platform
