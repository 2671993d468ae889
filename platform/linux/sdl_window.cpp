#include "platform/linux/sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace platform {

namespace {
constexpr auto force_repaint_timeout = std::chrono::milliseconds(250);
// Frames at the refresh rate of a common display: painting more often shows nobody anything
// and costs the UI thread what a fast mouse needs.
constexpr auto frame_interval = std::chrono::microseconds(16667);
} // namespace

// ---- display ----------------------------------------------------------------------------

std::unique_ptr<sdl_display> sdl_display::open(std::string& error) {
    // The window manager's close request must reach the program, which decides; and the
    // program, not SDL, owns the signal handlers.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window surface goes straight to the X server (shared memory): no OpenGL driver and
    // its threads for a picture that is composed in software anyway.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
    hand_cursor_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    arrow_cursor_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    SDL_RaiseWindow(window_);
    // The one time the program asks the display where the cursor is.
    int x = 0, y = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&x, &y);
    cursor_queries_++;
    SDL_GetWindowPosition(window_, &wx, &wy);
    cursor_x_ = x - wx;
    cursor_y_ = y - wy;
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
void sdl_window::finish_prefault() {
    if (prefault_.joinable())
        prefault_.join();
}

sdl_window::~sdl_window() {
    finish_prefault();
    {
        std::lock_guard lk(mutex_);
        closing_ = true;
    }
    painted_.notify_all();
    if (hand_cursor_)
        SDL_FreeCursor(hand_cursor_);
    if (arrow_cursor_)
        SDL_FreeCursor(arrow_cursor_);
    if (window_)
        SDL_DestroyWindow(window_);
}

void sdl_window::wake() {
    if (wake_event_ == static_cast<std::uint32_t>(-1) || wake_event_ == 0)
        return;
    SDL_Event ev{};
    ev.type = wake_event_;
    SDL_PushEvent(&ev);
}

void sdl_window::invalidate(const gfx::rect& r) {
    if (r.empty())
        return;
    bool need_wake;
    {
        std::lock_guard lk(mutex_);
        invalid_.add(r);
        need_wake = !wake_pending_ && !on_ui_thread();
        wake_pending_ = wake_pending_ || need_wake;
    }
    if (need_wake)
        wake();
}

// The UI thread looks at the region before it waits again: waking it costs a round trip to
// the display server (SDL wakes its wait with an X client message) and gains nothing.
bool sdl_window::on_ui_thread() const {
    return ui_thread_.load() == std::this_thread::get_id();
}

void sdl_window::invalidate_all() {
    int w = 0, h = 0;
    if (window_)
        SDL_GetWindowSize(window_, &w, &h);
    std::lock_guard lk(mutex_);
    invalid_.set({0, 0, std::max(w, 1), std::max(h, 1)});
    if (!wake_pending_ && !on_ui_thread()) {
        wake_pending_ = true;
        wake();
    }
}

void sdl_window::force_repaint() {
    std::unique_lock lk(mutex_);
    if (closing_)
        return;
    const std::uint64_t seen = paint_count_;
    force_pending_ = true;
    wake_pending_ = true;
    wake();
    painted_.wait_for(lk, force_repaint_timeout, [&] { return paint_count_ != seen || closing_; });
}

void sdl_window::paint_now() {
    if (client_)
        paint(*client_);
}

gfx::point sdl_window::cursor_position() {
    return {cursor_x_.load(), cursor_y_.load()};
}

void sdl_window::set_cursor_position(gfx::point p) {
    if (p == cursor_position())
        return;
    cursor_x_ = p.x;
    cursor_y_ = p.y;
    cursor_moved_ = true;
}

// A warp is a round trip to the display server (XWarpPointer and XSync): once per batch, not
// once per report, or an 8000 Hz mouse would keep the UI thread waiting on the server.
void sdl_window::warp_cursor_if_moved() {
    if (!cursor_moved_ || !window_)
        return;
    cursor_moved_ = false;
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window_, &wx, &wy);
    SDL_WarpMouseGlobal(cursor_x_ + wx, cursor_y_ + wy);
    warps_++;
}

bool sdl_window::is_foreground() {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void sdl_window::end_modal() {
    end_ = true;
    wake();
}

// Movement alone does not wake the UI thread: what it changes is shown at the next frame, and
// the tick drains it by then. A button, a key or an arrival wakes it at once.
void sdl_window::wake_for(bool urgent) {
    if (urgent && !packets_wake_pending_.exchange(true))
        wake();
}

void sdl_window::post(std::vector<raw_packet>& packets) {
    const bool urgent = std::any_of(packets.begin(), packets.end(),
                                    [](const raw_packet& p) { return !is_movement_only(p); });
    packets_.post(packets);
    wake_for(urgent || idle_.load());
}

bool sdl_window::deliver_packets(window_client& client) {
    packets_wake_pending_ = false;
    packets_.take(batch_, packets_per_paint);
    if (const std::uint32_t lost = packets_.take_lost())
        client.on_raw_input({batch_.empty() ? 0 : batch_.front().time_ms, reports_lost{0, lost}});
    for (const raw_packet& p : batch_) {
        if (end_)
            break;
        client.on_raw_input(p);
    }
    return batch_.size() == packets_per_paint;
}

void sdl_window::handle_event(const SDL_Event& ev, window_client& client) {
    switch (ev.type) {
    case SDL_QUIT:
        client.on_close_request();
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE)
            client.on_close_request();
        else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                 ev.window.event == SDL_WINDOWEVENT_RESTORED)
            invalidate_all();
        break;
    default:
        // Keys from the display server never act on the window: the program reads the
        // keyboard under test directly. Mouse events only move the cursor shape.
        break;
    }
}

bool sdl_window::paint_pending() {
    std::lock_guard lk(mutex_);
    return !invalid_.empty() || force_pending_;
}

bool sdl_window::force_pending() {
    std::lock_guard lk(mutex_);
    return force_pending_;
}

void sdl_window::paint(window_client& client) {
    finish_prefault();
    warp_cursor_if_moved();
    std::vector<gfx::rect> region;
    bool forced;
    {
        std::lock_guard lk(mutex_);
        region = invalid_.take();
        forced = force_pending_;
        force_pending_ = false;
        wake_pending_ = false;
    }
    if (!region.empty()) {
        const gfx::surface& frame = client.on_paint(region);
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(frame.data()), frame.width(), frame.height(), 32,
            frame.stride(), SDL_PIXELFORMAT_ARGB8888);
        if (target && source) {
            SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
            std::vector<SDL_Rect> shown;
            for (const gfx::rect& r : region) {
                const gfx::rect c = gfx::intersect({r.x, r.y, r.w + 1, r.h + 1},
                                                   {0, 0, frame.width(), frame.height()});
                if (c.empty())
                    continue;
                SDL_Rect sr{c.x, c.y, c.w, c.h};
                SDL_Rect dr = sr;
                SDL_BlitSurface(source, &sr, target, &dr);
                shown.push_back(sr);
            }
            if (!shown.empty())
                SDL_UpdateWindowSurfaceRects(window_, shown.data(), static_cast<int>(shown.size()));
            if (!shown.empty() && first_frame_) {
                first_frame_();
                first_frame_ = nullptr;
            }
        }
        if (source)
            SDL_FreeSurface(source);
    }
    if (forced || !region.empty()) {
        std::lock_guard lk(mutex_);
        ++paint_count_;
    }
    painted_.notify_all();
}

void sdl_window::update_cursor(window_client& client) {
    const bool hand = client.wants_hand_cursor();
    if (hand == hand_shown_)
        return;
    hand_shown_ = hand;
    if (SDL_Cursor* c = hand ? hand_cursor_ : arrow_cursor_)
        SDL_SetCursor(c);
}

void sdl_window::run_modal(window_client& client, std::chrono::milliseconds timer_period) {
    using clock = std::chrono::steady_clock;
    auto next_tick = clock::now() + timer_period;
    auto next_frame = clock::now();
    finish_prefault();
    client_ = &client;
    ui_thread_ = std::this_thread::get_id();
    invalidate_all();
    bool more_packets = false;
    while (!end_) {
        const bool ticking = client.wants_timer();
        // Idle: no tick, so movement must wake the loop too. Said before the queue is looked
        // at, so that a packet posted meanwhile is either seen here or wakes the wait.
        idle_.store(!ticking);
        more_packets = more_packets || (!ticking && packets_.size() > 0);
        const auto now = clock::now();
        const bool painting = paint_pending();
        const auto until = painting && ticking ? std::min(next_tick, next_frame)
                           : painting          ? next_frame
                                               : next_tick;
        const auto wait = more_packets ? std::chrono::milliseconds(0)
                                       : std::chrono::ceil<std::chrono::milliseconds>(until - now);
        const int timeout = !ticking && !painting && !more_packets
                                ? -1
                                : static_cast<int>(std::max<long long>(wait.count(), 0));
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, timeout)) {
            handle_event(ev, client);
            while (!end_ && SDL_PollEvent(&ev))
                handle_event(ev, client);
        }
        idle_.store(false);
        if (!ticking)
            next_tick = std::max(next_tick, clock::now());
        if (clock::now() >= next_tick) {
            client.on_timer();
            next_tick += timer_period;
            // After a stall, tick once and start counting again instead of catching up.
            if (next_tick < clock::now())
                next_tick = clock::now() + timer_period;
        }
        more_packets = deliver_packets(client);
        update_cursor(client);
        if (clock::now() >= next_frame || force_pending()) {
            paint(client);
            next_frame = clock::now() + frame_interval;
        }
    }
    client_ = nullptr;
    ui_thread_ = std::thread::id();
    std::lock_guard lk(mutex_);
    closing_ = true;
    painted_.notify_all();
}

} // namespace platform
