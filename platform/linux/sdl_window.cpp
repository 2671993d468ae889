#include "platform/linux/sdl_window.h"

#include "platform/linux/x11_image_put.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

// ---- display ----------------------------------------------------------------------------

std::unique_ptr<sdl_display> sdl_display::open(std::string& error) {
    // The window manager's close request must reach the program, which decides; and the
    // program, not SDL, owns the signal handlers.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window surface goes straight to the X server (shared memory): no OpenGL driver and
    // its threads for a picture that is composed in software anyway. Not left to the
    // environment either: small frames are put to the X window past SDL, and a framebuffer of
    // SDL's own would show its older copy of them whenever it presents the whole window.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    // Only a real display will do: SDL's off-screen and dummy drivers would run the program
    // with nobody able to see it. SDL_VIDEODRIVER still overrides this.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<sdl_display>(new sdl_display());
}

sdl_display::~sdl_display() {
    SDL_Quit();
}

gfx::rect sdl_display::primary_bounds() const {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
        return {0, 0, mode.w, mode.h};
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) == 0)
        return {r.x, r.y, r.w, r.h};
    return {0, 0, 1024, 768};
}

void keep_sdl_off_bus_autolaunch() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // libdbus takes the runtime directory's bus only as a socket of the user's own.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        struct stat bus {};
        if (::lstat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode) &&
            bus.st_uid == ::getuid())
            return;
    }
    // An address of a kind no library knows: a connection fails at once, without a fork.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

void give_xlib_room_for_a_frame() {
    // In KB. Only the part a frame fills is ever touched.
    ::setenv("XLIBBUFFERSIZE", "256", 0);
}

void prepare_environment_for_sdl() {
    keep_sdl_off_bus_autolaunch();
    give_xlib_room_for_a_frame();
}

void show_message_box(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), nullptr);
}

// ---- window -----------------------------------------------------------------------------

namespace {

// On X11 the window asks the window manager for full screen in its _NET_WM_STATE before it is
// mapped, which the manager honours when it maps it. SDL's own full-screen mode sends the
// request after the map and then waits up to 100 ms for the window to change: a window that
// already covers the screen never does, so every start paid the whole wait. Elsewhere SDL's
// mode is used.
void ask_for_fullscreen(SDL_Window* window) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    Display* display = wm.info.x11.display;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, wm.info.x11.window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&fullscreen), 1);
}

} // namespace

sdl_window::sdl_window(const sdl_display& display, const std::string& title,
                       std::span<const std::uint8_t> icon_png) {
    const gfx::rect screen = display.primary_bounds();
    window_ = SDL_CreateWindow(title.c_str(), screen.x, screen.y, screen.w, screen.h,
                               SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (!window_) {
        error_ = SDL_GetError();
        return;
    }
    ask_for_fullscreen(window_);
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window_, &wm) && wm.subsystem == SDL_SYSWM_X11) {
        x11_display_ = wm.info.x11.display;
        x11_window_ = wm.info.x11.window;
        stop_pointer_motion_events();
        watch_screen_size();
        direct_put_ = x11_image_put::open(x11_display_, x11_window_);
    }
    SDL_ShowWindow(window_);
    prefault_window_pixels();
    if (auto icon = gfx::decode_png(icon_png)) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(icon->data()), icon->width(), icon->height(), 32,
            icon->stride(), SDL_PIXELFORMAT_ARGB8888);
        if (s) {
            SDL_SetWindowIcon(window_, s);
            SDL_FreeSurface(s);
        }
    }
    wake_event_ = SDL_RegisterEvents(1);
    if (x11_display_)
        wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    hand_cursor_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    arrow_cursor_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    SDL_RaiseWindow(window_);
    // The one time the program asks the display where the cursor is.
    int x = 0, y = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&x, &y);
    SDL_GetWindowPosition(window_, &wx, &wy);
    start_cursor_at({x - wx, y - wy});
}

// The window's pixels are new memory shared with the X server: the first frame would take a
// page fault per 4 KB while it copies them in, which on a virtual machine costs tens of
// milliseconds. A helper touches them while the program sets itself up.
void sdl_window::prefault_window_pixels() {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s || !s->pixels)
        return;
    auto* pixels = static_cast<volatile std::uint8_t*>(s->pixels);
    const std::size_t bytes = static_cast<std::size_t>(s->pitch) * static_cast<std::size_t>(s->h);
    prefault_ = std::thread([pixels, bytes] {
        for (std::size_t i = 0; i < bytes; i += 4096)
            pixels[i] = 0;
    });
}

// Before anything can replace the window's surface (an event, a paint).
void sdl_window::before_paint() {
    if (prefault_.joinable())
        prefault_.join();
}

sdl_window::~sdl_window() {
    before_paint();
    close_for_good();
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
    if (hand_cursor_)
        SDL_FreeCursor(hand_cursor_);
    if (arrow_cursor_)
        SDL_FreeCursor(arrow_cursor_);
    direct_put_.reset();
    if (window_)
        SDL_DestroyWindow(window_);
}

void sdl_window::wake() {
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
        return;
    }
    if (wake_event_ == static_cast<std::uint32_t>(-1) || wake_event_ == 0)
        return;
    SDL_Event ev{};
    ev.type = wake_event_;
    SDL_PushEvent(&ev);
}

gfx::point sdl_window::client_size() {
    int w = 0, h = 0;
    if (window_)
        SDL_GetWindowSize(window_, &w, &h);
    return {w, h};
}

namespace {
int set_aside_x_error(Display*, XErrorEvent*) {
    return 0;
}
} // namespace

// The program follows the mouse under test through its own input and takes no pointer motion
// from the window system, yet every warp of the system cursor to it would come back as a
// motion event (a core one and SDL's XInput2 one), a second pass of the UI thread's loop at
// every frame of a moving mouse: the window stops asking for them, for SDL too, whose mouse
// events the program never reads.
void sdl_window::stop_pointer_motion_events() {
    auto* display = static_cast<Display*>(x11_display_);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, x11_window_, &attributes)) {
        constexpr long motion = PointerMotionMask | PointerMotionHintMask | ButtonMotionMask |
                                Button1MotionMask | Button2MotionMask | Button3MotionMask |
                                Button4MotionMask | Button5MotionMask;
        XSelectInput(display, x11_window_, attributes.your_event_mask & ~motion);
    }
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return;
    // SDL has agreed on an XInput2 version with the server when it uses XInput2 at all; asking
    // again for another is refused. Without one the requests fail, and an X error would end
    // the program: they are made with errors set aside.
    XSync(display, False);
    const XErrorHandler previous = XSetErrorHandler(set_aside_x_error);
    int count = 0;
    if (XIEventMask* masks = XIGetSelectedEvents(display, x11_window_, &count)) {
        for (int i = 0; i < count; ++i)
            if (masks[i].mask_len > XI_Motion / 8)
                XIClearMask(masks[i].mask, XI_Motion);
        XISelectEvents(display, x11_window_, masks, count);
        XFree(masks);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
}

// SDL places a click where the last motion event it heard was, and the window hears none
// (above): on X11 the server is asked where the pointer is.
gfx::point sdl_window::system_pointer_at(gfx::point sdl_says) {
    if (!x11_display_)
        return sdl_says;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(static_cast<Display*>(x11_display_), x11_window_, &root, &child, &root_x,
                       &root_y, &x, &y, &mask))
        return sdl_says;
    return {x, y};
}

// SDL's warp is XWarpPointer and XSync, a round trip to the display server at every frame of a
// moving mouse. The program never needs the server's answer, so on X11 the request is only
// queued: it leaves with the frame it comes before, or before the UI thread waits at the
// latest. Elsewhere SDL warps.
void sdl_window::warp_system_cursor(gfx::point p) {
    if (!window_)
        return;
    if (x11_display_) {
        XWarpPointer(static_cast<Display*>(x11_display_), None, x11_window_, 0, 0, 0, 0, p.x, p.y);
        return;
    }
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window_, &wx, &wy);
    SDL_WarpMouseGlobal(p.x + wx, p.y + wy);
}

// Asked when the pointer or keyboard under test acts on the window. With no window manager (a
// bare X station), a window that took the focus for a moment leaves it with the root window or
// with nobody when it goes, and SDL never hears of it: the toolbar and Quit would stay dead.
// Such a focus nobody holds is taken back; one another window holds stays there.
bool sdl_window::is_foreground() {
    if (!window_)
        return false;
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS)
        return true;
    if (!x11_display_)
        return false;
    // Asked at every batch of a moving mouse: while another window holds the focus, the
    // display server is asked again only after a while, not at every batch.
    const auto now = std::chrono::steady_clock::now();
    if (now < focus_elsewhere_until_)
        return false;
    auto* display = static_cast<Display*>(x11_display_);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == x11_window_)
        return true;
    if (focus != None && focus != PointerRoot && focus != DefaultRootWindow(display)) {
        focus_elsewhere_until_ = now + std::chrono::milliseconds(100);
        return false;
    }
    XSetInputFocus(display, x11_window_, RevertToParent, CurrentTime);
    XFlush(display);
    return true;
}

// A new resolution changes the size of the root window. A window manager resizes a full-screen
// window to it; on a bare X station nobody does, and the window would keep the old size with
// Quit off the screen: it follows the root's size itself.
void sdl_window::watch_screen_size() {
    auto* display = static_cast<Display*>(x11_display_);
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes))
        return;
    XSelectInput(display, root, attributes.your_event_mask | StructureNotifyMask);
    x11_root_ = root;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

namespace {

// The monitor under the window's corner as RandR has it now (SDL keeps the modes it found at
// start); with several monitors the root spans them all. Without RandR, the root.
SDL_Rect monitor_under(Display* display, Window root, int x, int y, int root_w, int root_h) {
    const SDL_Rect whole{0, 0, root_w, root_h};
    int events = 0, errors = 0;
    if (!XRRQueryExtension(display, &events, &errors))
        return whole;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return whole;
    std::optional<SDL_Rect> under, first;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!crtc)
            continue;
        if (crtc->mode != None && crtc->width > 0 && crtc->height > 0) {
            const SDL_Rect r{crtc->x, crtc->y, static_cast<int>(crtc->width),
                             static_cast<int>(crtc->height)};
            if (!first)
                first = r;
            if (!under && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
                under = r;
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    return under ? *under : first ? *first : whole;
}

} // namespace

void sdl_window::follow_screen(int root_w, int root_h) {
    if (window_manager_runs())
        return; // it resizes a full-screen window itself
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    const SDL_Rect screen =
        monitor_under(static_cast<Display*>(x11_display_), static_cast<Window>(x11_root_),
                      std::max(0, x), std::max(0, y), root_w, root_h);
    if (x == screen.x && y == screen.y && w == screen.w && h == screen.h)
        return;
    SDL_SetWindowPosition(window_, screen.x, screen.y);
    SDL_SetWindowSize(window_, screen.w, screen.h);
}

// A window manager names its own window on the root (EWMH's _NET_SUPPORTING_WM_CHECK).
bool sdl_window::window_manager_runs() const {
    auto* display = static_cast<Display*>(x11_display_);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool named =
        XGetWindowProperty(display, static_cast<Window>(x11_root_), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &items, &after, &data) == Success &&
        type == XA_WINDOW && items == 1;
    if (data)
        XFree(data);
    return named;
}

void sdl_window::handle_event(const SDL_Event& ev, window_client& client) {
    switch (ev.type) {
    case SDL_SYSWMEVENT:
        if (ev.syswm.msg && ev.syswm.msg->subsystem == SDL_SYSWM_X11) {
            const XEvent& x = ev.syswm.msg->msg.x11.event;
            if (x.type == ConfigureNotify && x.xconfigure.window == x11_root_ && x11_root_ != 0)
                follow_screen(x.xconfigure.width, x.xconfigure.height);
        }
        break;
    case SDL_QUIT:
        client.on_close_request();
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE)
            client.on_close_request();
        else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            // The display's size changed under the window (a new resolution): laid out again.
            client.on_screen_changed(ev.window.data1, ev.window.data2);
            invalidate_all();
        } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   ev.window.event == SDL_WINDOWEVENT_RESTORED)
            invalidate_all();
        break;
    case SDL_MOUSEBUTTONUP:
        if (ev.button.button == SDL_BUTTON_LEFT)
            client.on_system_click(system_pointer_at({ev.button.x, ev.button.y}));
        break;
    case SDL_KEYDOWN:
        // With no window manager nobody turns Alt+F4 into a close request: SDL's key is it.
        if (ev.key.keysym.sym == SDLK_F4 && (ev.key.keysym.mod & KMOD_ALT) && !ev.key.repeat)
            client.on_close_request();
        break;
    default:
        // Other keys from the display server never act on the window: the program reads the
        // keyboard under test directly.
        break;
    }
}

namespace {
long long area_of(std::span<const gfx::rect> rects) {
    long long sum = 0;
    for (const gfx::rect& r : rects)
        sum += static_cast<long long>(r.w) * r.h;
    return sum;
}
} // namespace

// SDL's update copies the pixels into memory shared with the X server and then waits for the
// server to answer, so that the next copy cannot change what the server still reads: a round
// trip, and a sleep of the UI thread, at every frame of a moving mouse. A frame that changed a
// little (a counter, the track's end) is sent in the request instead, with no answer waited
// for; larger ones still go through SDL (shared memory where the server offers it), where the
// copy through the socket would cost more than the wait.
bool sdl_window::show(const gfx::surface& frame, std::span<const gfx::rect> rects) {
    const long long whole = static_cast<long long>(frame.width()) * frame.height();
    if (direct_put_ && !rects.empty() && area_of(rects) <= whole / 4 &&
        direct_put_->put(frame, rects))
        return true;
    return show_through_sdl(frame, rects);
}

// SDL's window surface holds only what went this way, not what was put directly: it is only
// ever shown by the rectangles just copied into it, never whole.
bool sdl_window::show_through_sdl(const gfx::surface& frame, std::span<const gfx::rect> rects) {
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(frame.data()), frame.width(), frame.height(), 32, frame.stride(),
        SDL_PIXELFORMAT_ARGB8888);
    std::vector<SDL_Rect> shown;
    if (target && source) {
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        for (const gfx::rect& r : rects) {
            SDL_Rect sr{r.x, r.y, r.w, r.h};
            SDL_Rect dr = sr;
            SDL_BlitSurface(source, &sr, target, &dr);
            shown.push_back(sr);
        }
        if (!shown.empty())
            SDL_UpdateWindowSurfaceRects(window_, shown.data(), static_cast<int>(shown.size()));
    }
    if (source)
        SDL_FreeSurface(source);
    return !shown.empty();
}

void sdl_window::show_hand_cursor(bool hand) {
    if (SDL_Cursor* c = hand ? hand_cursor_ : arrow_cursor_)
        SDL_SetCursor(c);
}

void sdl_window::wait_for_events(int timeout_ms, window_client& client) {
    SDL_Event ev;
    if (wake_fd_ < 0) {
        if (!SDL_WaitEventTimeout(&ev, timeout_ms))
            return;
        handle_event(ev, client);
        while (!ending() && SDL_PollEvent(&ev))
            handle_event(ev, client);
        return;
    }
    // What SDL holds, or what the display has sent, comes first; then a wait on the display's
    // socket and the wake-up together, which costs no trip through the display server. The
    // check sends what is queued for the display and reads what waits on its socket (so no
    // event can sit unseen in a buffer while poll() waits), but SDL itself is asked to read
    // the display only when something came: a wake-up for packets alone costs no pass
    // through SDL's event pump.
    auto* display = static_cast<Display*>(x11_display_);
    if (SDL_PeepEvents(&ev, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0 ||
        XEventsQueued(display, QueuedAfterFlush) > 0) {
        handle_pending_events(client);
        return;
    }
    pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(waits, 2, timeout_ms);
    if (ready > 0 && (waits[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wake_fd_, &count, sizeof count);
    }
    // SDL also keeps the screen saver away when it reads: at least once a second while the
    // loop turns.
    if ((ready > 0 && waits[0].revents != 0) ||
        std::chrono::steady_clock::now() - last_pump_ > std::chrono::seconds(1))
        handle_pending_events(client);
}

// Reads the display once and hands on every event SDL then holds.
void sdl_window::handle_pending_events(window_client& client) {
    SDL_PumpEvents();
    last_pump_ = std::chrono::steady_clock::now();
    SDL_Event ev;
    while (!ending() && SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        handle_event(ev, client);
}

} // namespace platform
