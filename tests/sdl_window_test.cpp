// The program's window on a real X server with no window manager, as a bare station runs it.
#include "platform/linux/sdl_window.h"
#include "scoped_env.h"
#include "xvfb_server.h"

#include <X11/Xutil.h>

namespace {

// The window named `title`, once the server shows it.
Window window_named(Display* d, const char* title) {
    for (int tries = 0; tries < 250; ++tries) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        Window found = 0;
        for (unsigned int i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(d, children[i], &name) && name) {
                if (std::string(name) == title) {
                    XWindowAttributes a{};
                    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                        found = children[i];
                }
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        if (found)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

Window focused(Display* d) {
    XSync(d, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    return focus;
}

} // namespace

// A focus left with the root window (a window that had it went away) is taken back when the
// device under test acts on the window; another window's focus is left alone.
TEST(sdl_window, takes_back_a_focus_nobody_holds_and_leaves_another_windows) {
    const xvfb server(24);
    ASSERT_FALSE(server.name().empty()) << "no Xvfb";
    const scoped_env kept{"DISPLAY"};
    setenv("DISPLAY", server.name().c_str(), 1);
    Display* d = server.open();
    ASSERT_NE(d, nullptr);
    std::string error;
    const auto display = platform::sdl_display::open(error);
    ASSERT_NE(display, nullptr) << error;
    platform::sdl_window window(*display, "Test AP", {});
    ASSERT_TRUE(window.ok()) << window.error();
    const Window ours = window_named(d, "Test AP");
    ASSERT_NE(ours, 0u);

    for (const Window nobody : {Window(PointerRoot), DefaultRootWindow(d)}) {
        XSetInputFocus(d, nobody, RevertToPointerRoot, CurrentTime);
        ASSERT_EQ(focused(d), nobody);
        EXPECT_TRUE(window.is_foreground());
        EXPECT_EQ(focused(d), ours) << "the focus was not taken back";
    }

    const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(d, other);
    XSync(d, False);
    XSetInputFocus(d, other, RevertToPointerRoot, CurrentTime);
    ASSERT_EQ(focused(d), other);
    EXPECT_FALSE(window.is_foreground());
    EXPECT_EQ(focused(d), other) << "another window's focus was taken";
    XCloseDisplay(d);
}
