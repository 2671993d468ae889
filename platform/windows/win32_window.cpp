#include "platform/windows/win32_window.h"

#include "platform/windows/utf16.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

constexpr UINT wake_message = WM_APP + 1;
constexpr wchar_t class_name[] = L"TestAP.MainWindow";

// The window's icon from the embedded artwork: a 32-bit DIB with its alpha.
HICON icon_from_png(std::span<const std::uint8_t> png) {
    const auto picture = gfx::decode_png(png);
    if (!picture)
        return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = picture->width();
    header.bV5Height = -picture->height();
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour)
        return nullptr;
    for (int y = 0; y < picture->height(); ++y)
        std::copy_n(picture->data() + std::size_t(y) * std::size_t(picture->stride()),
                    std::size_t(picture->width()) * 4,
                    static_cast<std::uint8_t*>(bits) + std::size_t(y) * picture->width() * 4);
    HBITMAP mask = CreateBitmap(picture->width(), picture->height(), 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

} // namespace

// In physical pixels on a scaled display: the program's manifest declares it aware of each
// monitor's scale, from its first instant.
gfx::rect primary_screen() {
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void use_parent_console() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
        return; // redirected, or a console already
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::FILE* ignored = nullptr;
    freopen_s(&ignored, "CONOUT$", "w", stdout);
    freopen_s(&ignored, "CONOUT$", "w", stderr);
}

namespace {
UINT console_code_page_before = 0;
void restore_console_code_page() {
    SetConsoleOutputCP(console_code_page_before);
}
// Ctrl+C and a closed console end the program without its exit handlers: the code page is put
// back first, and the system's own handling goes on.
BOOL WINAPI restore_on_break(DWORD) {
    restore_console_code_page();
    return FALSE;
}
} // namespace

void use_utf8_console() {
    console_code_page_before = GetConsoleOutputCP();
    if (console_code_page_before == 0 || console_code_page_before == CP_UTF8)
        return; // no console, or one that reads UTF-8 already
    if (!SetConsoleOutputCP(CP_UTF8))
        return;
    std::atexit(restore_console_code_page);
    SetConsoleCtrlHandler(restore_on_break, TRUE);
}

void show_message_box(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    MessageBoxW(nullptr, wide_of(text).c_str(), wide_of(caption).c_str(),
                MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

win32_window::win32_window(const std::string& title, std::span<const std::uint8_t> icon_png) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    icon_ = icon_from_png(icon_png);
    // IDC_HAND and IDC_ARROW, which the headers spell only for the ANSI functions.
    hand_cursor_ = LoadCursorW(nullptr, MAKEINTRESOURCEW(32649));
    arrow_cursor_ = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = CS_DBLCLKS;
    type.lpfnWndProc = window_proc;
    type.hInstance = instance;
    type.hIcon = icon_;
    type.hIconSm = icon_;
    type.lpszClassName = class_name;
    // No class cursor: WM_SETCURSOR sets the arrow or the hand.
    if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        error_ = "RegisterClassEx failed (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    const gfx::rect screen = primary_screen();
    window_ =
        CreateWindowExW(WS_EX_APPWINDOW, class_name, wide_of(title).c_str(), WS_POPUP, screen.x,
                        screen.y, screen.w, screen.h, nullptr, nullptr, instance, this);
    if (!window_) {
        error_ = "CreateWindowEx failed (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    // A bench runs for hours between touches of the operator: the display stays on while the
    // window is up, as it does under SDL on Linux.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(window_, &at);
    start_cursor_at({at.x, at.y});
}

win32_window::~win32_window() {
    close_for_good();
    SetThreadExecutionState(ES_CONTINUOUS);
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (icon_)
        DestroyIcon(icon_);
}

LRESULT CALLBACK win32_window::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        // The handle is known here, before CreateWindowEx returns it.
        auto* self =
            static_cast<win32_window*>(reinterpret_cast<const CREATESTRUCTW*>(l)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<win32_window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, w, l);
    return self->on_message(message, w, l);
}

LRESULT win32_window::on_message(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_CLOSE:
        // Alt+F4 and the taskbar's Close ask; the program decides.
        if (window_client* c = client())
            c->on_close_request();
        return 0;
    case WM_LBUTTONUP:
        if (window_client* c = client())
            c->on_system_click({GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window_, &ps);
        EndPaint(window_, &ps);
        invalidate({int(ps.rcPaint.left), int(ps.rcPaint.top),
                    int(ps.rcPaint.right - ps.rcPaint.left),
                    int(ps.rcPaint.bottom - ps.rcPaint.top)});
        return 0;
    }
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (w && session_end_)
            session_end_();
        return 0;
    case WM_ERASEBKGND:
        erase_beyond_frame(reinterpret_cast<HDC>(w));
        return 1; // the frame paints every pixel it covers
    case WM_DISPLAYCHANGE: {
        // A new resolution: the window covers the primary screen again, as at the start.
        const gfx::rect screen = primary_screen();
        SetWindowPos(window_, nullptr, screen.x, screen.y, screen.w, screen.h,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (window_client* c = client())
            c->on_screen_changed(screen.w, screen.h);
        invalidate_all();
        return 0;
    }
    case WM_SETCURSOR:
        if (LOWORD(l) == HTCLIENT) {
            SetCursor(hand_cursor_shown() ? hand_cursor_ : arrow_cursor_);
            return TRUE;
        }
        break;
    case wake_message:
        return 0;
    default:
        break;
    }
    const bool handled = std::any_of(handlers_.begin(), handlers_.end(),
                                     [&](const auto& h) { return h.second(message, w, l); });
    if (handled)
        return message == WM_DEVICECHANGE ? TRUE : 0;
    return DefWindowProcW(window_, message, w, l);
}

int win32_window::add_message_handler(message_handler handler) {
    handlers_.emplace_back(next_handler_, std::move(handler));
    return next_handler_++;
}

void win32_window::remove_message_handler(int id) {
    std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
}

void win32_window::wake() {
    if (window_)
        PostMessageW(window_, wake_message, 0, 0);
}

void win32_window::wait_for_events(int timeout_ms, window_client& client) {
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout_ms < 0 ? INFINITE : DWORD(timeout_ms),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (!ending() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            client.on_close_request();
        // Keys never act through the window's own messages: the program reads the keyboard
        // under test through Raw Input. Translation would only make WM_CHAR for nobody.
        DispatchMessageW(&message);
    }
}

gfx::point win32_window::client_size() {
    RECT r{};
    if (window_)
        GetClientRect(window_, &r);
    return {int(r.right - r.left), int(r.bottom - r.top)};
}

bool win32_window::show(const gfx::surface& frame, std::span<const gfx::rect> rects) {
    HDC dc = window_ ? GetDC(window_) : nullptr;
    if (!dc)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = frame.width();
    info.bmiHeader.biHeight = -frame.height(); // top-down, as the surface keeps its rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bool shown = false;
    // The source rectangle of a DIB counts its rows from the bottom, top-down DIBs included.
    for (const gfx::rect& r : rects)
        shown = StretchDIBits(dc, r.x, r.y, r.w, r.h, r.x, frame.height() - r.bottom(), r.w, r.h,
                              frame.data(), &info, DIB_RGB_COLORS, SRCCOPY) != 0 ||
                shown;
    GdiFlush();
    ReleaseDC(window_, dc);
    frame_w_ = frame.width();
    frame_h_ = frame.height();
    return shown;
}

void win32_window::erase_beyond_frame(HDC dc) {
    RECT client{};
    if (!window_ || frame_w_ == 0 || !GetClientRect(window_, &client) ||
        (client.right <= frame_w_ && client.bottom <= frame_h_))
        return;
    const int saved = SaveDC(dc);
    ExcludeClipRect(dc, 0, 0, frame_w_, frame_h_);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RestoreDC(dc, saved);
}

void win32_window::warp_system_cursor(gfx::point p) {
    POINT at{p.x, p.y};
    if (window_ && ClientToScreen(window_, &at))
        SetCursorPos(at.x, at.y);
}

void win32_window::show_hand_cursor(bool hand) {
    POINT at{};
    // Over the window the shape changes now, not at the next movement of the system cursor.
    if (GetCursorPos(&at) && WindowFromPoint(at) == window_)
        SetCursor(hand ? hand_cursor_ : arrow_cursor_);
}

bool win32_window::is_foreground() {
    return window_ && GetForegroundWindow() == window_;
}

} // namespace platform
