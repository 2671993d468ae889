#include "platform/windows/raw_input_source.h"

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
std::vector<RAWINPUTDEVICELIST> listed_devices() {
    UINT count = 0;
    if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) != 0)
        return {};
    std::vector<RAWINPUTDEVICELIST> devices(count);
    const UINT got = GetRawInputDeviceList(devices.data(), &count, sizeof(RAWINPUTDEVICELIST));
    devices.resize(got == UINT(-1) ? 0 : got);
    return devices;
}
} // namespace

bool raw_input_source::start(sink deliver) {
    stop();
    problems_.clear();
    reader_ = std::make_unique<raw_input_reader>(std::move(deliver));
    raw_input_reader* reader = reader_.get();
    handler_ = window_.add_message_handler([reader](UINT message, WPARAM w, LPARAM l) {
        if (message == WM_INPUT) {
            reader->on_wm_input(reinterpret_cast<HRAWINPUT>(l));
            return true;
        }
        if (message == WM_INPUT_DEVICE_CHANGE) {
            reader->on_device_change(w, reinterpret_cast<HANDLE>(l));
            return true;
        }
        return false;
    });
    std::string error;
    if (reader_->register_for(window_.handle(), error)) {
        const std::vector<RAWINPUTDEVICELIST> devices = listed_devices();
        const auto missing = missing_devices_problem(devices);
        if (missing)
            problems_.push_back(*missing);
        return !missing;
    }
    problems_.push_back("the mice and keyboards cannot be read through Raw Input: " + error);
    stop();
    return false;
}

void raw_input_source::stop() {
    if (!reader_)
        return;
    RAWINPUTDEVICE none[2] = {{0x01, 0x02, RIDEV_REMOVE, nullptr},
                              {0x01, 0x06, RIDEV_REMOVE, nullptr}};
    RegisterRawInputDevices(none, 2, sizeof none[0]);
    window_.remove_message_handler(handler_);
    reader_.reset();
}

} // namespace platform
