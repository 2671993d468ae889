// Frames put straight to a window on a real X server the test starts itself (Xvfb), read back
// from the server with XGetImage.
#include "platform/linux/sdl_window.h"
#include "platform/linux/x11_image_put.h"
#include "scoped_env.h"
#include "xvfb_server.h"

// Before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
std::atomic<int> watched_fd{-1};
std::atomic<int> writes_seen{0};
} // namespace

// Counts what the X library writes to the watched connection, and passes it on.
extern "C" ssize_t writev(int fd, const iovec* iov, int count) {
    using writev_fn = ssize_t (*)(int, const iovec*, int);
    static const auto next = reinterpret_cast<writev_fn>(dlsym(RTLD_NEXT, "writev"));
    if (fd >= 0 && fd == watched_fd.load())
        ++writes_seen;
    return next(fd, iov, count);
}

namespace {

constexpr int width = 64, height = 48;
constexpr unsigned long backdrop = 0x123456;

// A mapped window with a plain background, ready to be drawn on: of the screen's own visual,
// or of a 32-bit one with alpha (as a compositing desktop gives), when the server has it.
Window mapped_window(Display* d, int depth = 0, int w = width, int h = height) {
    const int screen = DefaultScreen(d);
    XVisualInfo info{};
    if (depth && !XMatchVisualInfo(d, screen, depth, TrueColor, &info))
        return 0;
    XSetWindowAttributes a{};
    a.background_pixel = backdrop;
    a.border_pixel = 0;
    a.colormap = depth ? XCreateColormap(d, RootWindow(d, screen), info.visual, AllocNone)
                       : DefaultColormap(d, screen);
    const Window window = XCreateWindow(d, RootWindow(d, screen), 0, 0, w, h, 0,
                                        depth ? depth : DefaultDepth(d, screen), InputOutput,
                                        depth ? info.visual : DefaultVisual(d, screen),
                                        CWBackPixel | CWBorderPixel | CWColormap, &a);
    XSelectInput(d, window, StructureNotifyMask);
    XMapWindow(d, window);
    XEvent ev;
    do
        XNextEvent(d, &ev);
    while (ev.type != MapNotify);
    return window;
}

std::uint32_t pattern(int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>(x * 4) << 16 |
           static_cast<std::uint32_t>(y * 5) << 8 | static_cast<std::uint32_t>((x ^ y) & 0xFF);
}

void fill_with_pattern(gfx::surface& frame) {
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame.data() + y * frame.stride());
        for (int x = 0; x < frame.width(); ++x)
            row[x] = pattern(x, y);
    }
}

bool inside(const gfx::rect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.right() && y < r.bottom();
}

} // namespace

// On a 24-bit window and on a 32-bit one with alpha, whose pixels the frame's also are.
TEST(x11_image_put, puts_the_rectangles_pixels_and_nothing_else) {
    const xvfb server(24);
    Display* d = server.open();
    ASSERT_NE(d, nullptr) << "no X server to talk to, display '" << server.name() << "'";
    for (const int depth : {0, 32}) {
        SCOPED_TRACE(depth ? "a 32-bit window" : "the screen's own visual");
        const Window w = mapped_window(d, depth);
        ASSERT_NE(w, 0u) << "the server has no such visual";
        auto putter = platform::x11_image_put::open(d, w);
        ASSERT_NE(putter, nullptr);
        gfx::surface frame(width, height);
        fill_with_pattern(frame);
        // The second reaches the frame's corner; the third lies partly outside the frame.
        const gfx::rect rects[] = {{3, 4, 10, 6}, {40, 30, 24, 18}, {60, -5, 10, 8}};
        EXPECT_TRUE(putter->put(frame, rects));

        XSync(d, False);
        XImage* shown = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
        ASSERT_NE(shown, nullptr);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool put =
                    inside(rects[0], x, y) || inside(rects[1], x, y) || inside(rects[2], x, y);
                const unsigned long want = put ? pattern(x, y) & 0xFFFFFF : backdrop;
                if ((XGetPixel(shown, x, y) & 0xFFFFFF) != want && ++wrong <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex
                                  << XGetPixel(shown, x, y) << " for " << want;
            }
        EXPECT_EQ(wrong, 0);
        XDestroyImage(shown);
    }
    XCloseDisplay(d);
}

// A screen whose pixels are not 32-bit xRGB (16 bits here) is refused where it is opened, so
// the window keeps to its other way of showing frames.
TEST(x11_image_put, refuses_a_screen_of_other_pixels) {
    const xvfb server(16);
    Display* d = server.open();
    ASSERT_NE(d, nullptr) << "no X server to talk to, display '" << server.name() << "'";
    const Window w = mapped_window(d);
    EXPECT_EQ(platform::x11_image_put::open(d, w), nullptr);
    XCloseDisplay(d);
}

// Each write to the server wakes it, which costs the UI thread more than the pixels do: a frame
// of a few rectangles larger than the X library's usual buffer (the three button lamps, some
// 20 KB each) leaves in a single write once the program has made room for it.
TEST(x11_image_put, a_frame_of_several_large_rectangles_leaves_in_one_write) {
    const scoped_env kept{"XLIBBUFFERSIZE"};
    set_env("XLIBBUFFERSIZE", std::nullopt); // a size set outside would stay, and the test be of it
    platform::give_xlib_room_for_a_frame();
    const xvfb server(24);
    Display* d = server.open();
    ASSERT_NE(d, nullptr) << "no X server to talk to, display '" << server.name() << "'";
    const Window w = mapped_window(d, 0, 240, 100);
    auto putter = platform::x11_image_put::open(d, w);
    ASSERT_NE(putter, nullptr);
    gfx::surface frame(240, 100);
    fill_with_pattern(frame);
    const gfx::rect lamps[] = {{10, 10, 66, 76}, {77, 10, 66, 76}, {144, 10, 66, 76}};
    XSync(d, False);
    XWarpPointer(d, None, w, 0, 0, 0, 0, 5, 5); // queued before the frame, as the window does
    writes_seen = 0;
    watched_fd = ConnectionNumber(d);
    EXPECT_TRUE(putter->put(frame, lamps));
    watched_fd = -1;
    EXPECT_EQ(writes_seen, 1);

    XSync(d, False);
    XImage* shown = XGetImage(d, w, 144, 10, 66, 76, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(XGetPixel(shown, 65, 75) & 0xFFFFFF, pattern(209, 85) & 0xFFFFFF);
    XDestroyImage(shown);
    putter.reset();
    XCloseDisplay(d);
}
