#include "platform/windows/raw_input_source.h"

#include "platform/system.h"

#include <algorithm>

namespace platform {

std::optional<std::string> missing_devices_problem(std::span<const RAWINPUTDEVICELIST> devices) {
    const bool any = std::any_of(devices.begin(), devices.end(), [](const RAWINPUTDEVICELIST& d) {
        return d.dwType == RIM_TYPEMOUSE || d.dwType == RIM_TYPEKEYBOARD;
    });
    if (any)
        return std::nullopt;
    return "no mouse or keyboard is attached: plug the device under test in";
}

namespace {

constexpr wchar_t class_name[] = L"testap raw input";

std::vector<RAWINPUTDEVICELIST> listed_devices() {
    UINT count = 0;
    if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) != 0)
        return {};
    std::vector<RAWINPUTDEVICELIST> devices(count);
    const UINT got = GetRawInputDeviceList(devices.data(), &count, sizeof(RAWINPUTDEVICELIST));
    devices.resize(got == UINT(-1) ? 0 : got);
    return devices;
}

LRESULT CALLBACK reader_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(l)->lpCreateParams));
    auto* reader = reinterpret_cast<raw_input_reader*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (reader && message == WM_INPUT)
        reader->on_wm_input(reinterpret_cast<HRAWINPUT>(l));
    else if (reader && message == WM_INPUT_DEVICE_CHANGE)
        reader->on_device_change(w, reinterpret_cast<HANDLE>(l));
    // WM_INPUT must reach the default procedure too, which frees the input's data.
    return DefWindowProcW(window, message, w, l);
}

} // namespace

bool raw_input_source::start(sink deliver) {
    stop();
    problems_.clear();
    reader_ = std::make_unique<raw_input_reader>(std::move(deliver));
    std::promise<std::string> started;
    std::future<std::string> registered = started.get_future();
    thread_ = std::thread([this, &started] { run(started); });
    const std::string error = registered.get();
    if (!error.empty()) {
        thread_.join();
        reader_.reset();
        problems_.push_back("the mice and keyboards cannot be read through Raw Input: " + error);
        return false;
    }
    const auto missing = missing_devices_problem(listed_devices());
    if (missing)
        problems_.push_back(*missing);
    return !missing;
}

void raw_input_source::run(std::promise<std::string>& started) {
    name_this_thread("raw input");
    // Above the UI and the painting: a report is stamped when this thread takes it.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = reader_window_proc;
    type.hInstance = instance;
    type.lpszClassName = class_name;
    RegisterClassExW(&type); // fails harmlessly once the class exists
    HWND window = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, reader_.get());
    if (!window) {
        started.set_value("no window for Raw Input (error " + std::to_string(GetLastError()) + ")");
        return;
    }
    std::string error;
    if (!reader_->register_for(window, error)) {
        DestroyWindow(window);
        started.set_value(error.empty() ? "Raw Input refused the window" : error);
        return;
    }
    thread_id_ = GetCurrentThreadId();
    started.set_value({}); // the thread's queue exists: stop() can post to it from now on
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    RAWINPUTDEVICE none[2] = {{0x01, 0x02, RIDEV_REMOVE, nullptr},
                              {0x01, 0x06, RIDEV_REMOVE, nullptr}};
    RegisterRawInputDevices(none, 2, sizeof none[0]);
    DestroyWindow(window);
}

void raw_input_source::stop() {
    if (!thread_.joinable())
        return;
    // A full queue refuses the message for a moment; the thread drains it meanwhile.
    for (int tries = 0; !PostThreadMessageW(thread_id_, WM_QUIT, 0, 0) && tries < 1000; ++tries)
        Sleep(1);
    thread_.join();
    thread_id_ = 0;
    reader_.reset();
}

} // namespace platform
