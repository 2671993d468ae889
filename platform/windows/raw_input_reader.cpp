#include "platform/windows/raw_input_reader.h"

#include "platform/windows/utf16.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr USHORT usage_page_desktop = 0x01, usage_mouse = 0x02, usage_keyboard = 0x06;

std::uint64_t device_number(HANDLE device) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(device));
}

std::uint32_t ms_of(std::uint64_t us) {
    return static_cast<std::uint32_t>(us / 1000);
}

// "\\?\HID#VID_1D57&PID_FA60&MI_00#..." -> the hex number after `key`, or 0.
std::uint16_t hex_after(const std::wstring& name, const wchar_t* key) {
    std::wstring upper = name;
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    const auto at = upper.find(key);
    if (at == std::wstring::npos)
        return 0;
    return static_cast<std::uint16_t>(wcstoul(upper.c_str() + at + wcslen(key), nullptr, 16));
}

} // namespace

std::uint64_t performance_time_us() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    return ticks / frequency * 1'000'000u + ticks % frequency * 1'000'000u / frequency;
}

std::optional<raw_packet> packet_of(const RAWINPUT& input, std::uint64_t time_us) {
    const std::uint64_t device = device_number(input.header.hDevice);
    if (input.header.dwType == RIM_TYPEMOUSE) {
        const RAWMOUSE& m = input.data.mouse;
        mouse_packet p;
        p.device = device;
        p.button_flags = m.usButtonFlags;
        if (m.usButtonFlags & mouse_flag::wheel)
            p.wheel_data = static_cast<std::int16_t>(m.usButtonData);
        if (m.usButtonFlags & mouse_flag::hwheel)
            p.hwheel_data = static_cast<std::int16_t>(m.usButtonData);
        // Absolute reports (tablets, remote desktops) are positions, not movement.
        if (!(m.usFlags & MOUSE_MOVE_ABSOLUTE)) {
            p.dx = m.lLastX;
            p.dy = m.lLastY;
        }
        return raw_packet{ms_of(time_us), p, time_us};
    }
    if (input.header.dwType == RIM_TYPEKEYBOARD) {
        const RAWKEYBOARD& k = input.data.keyboard;
        key_packet p;
        p.device = device;
        p.make_code = k.MakeCode;
        p.flags = k.Flags;
        p.vkey = k.VKey;
        p.message = k.Message;
        return raw_packet{ms_of(time_us), p, time_us};
    }
    return std::nullopt;
}

void unstamp_shared(std::vector<raw_packet>& batch) {
    if (batch.size() < 2)
        return;
    const auto device_of = [](const raw_packet& p) -> std::uint64_t {
        if (const auto* m = std::get_if<mouse_packet>(&p.data))
            return m->device;
        if (const auto* k = std::get_if<key_packet>(&p.data))
            return k->device;
        return 0;
    };
    // A batch after a stall holds hundreds of reports but only a device or two: their counts
    // are kept in a short list, so the batch is read twice, not once per report.
    std::vector<std::pair<std::uint64_t, int>> reports_of;
    for (const raw_packet& p : batch) {
        const std::uint64_t device = device_of(p);
        auto seen = std::find_if(reports_of.begin(), reports_of.end(),
                                 [device](const auto& d) { return d.first == device; });
        if (seen == reports_of.end())
            reports_of.emplace_back(device, 1);
        else
            ++seen->second;
    }
    for (raw_packet& p : batch) {
        const std::uint64_t device = device_of(p);
        if (std::find_if(reports_of.begin(), reports_of.end(), [device](const auto& d) {
                return d.first == device;
            })->second > 1)
            p.time_us = 0;
    }
}

bool raw_input_reader::register_for(HWND window, std::string& error) {
    const DWORD flags = RIDEV_INPUTSINK | RIDEV_DEVNOTIFY;
    // The keyboard under test keeps its keys: the Windows key and the system's hot keys reach
    // the test instead of opening the Start menu or another program.
    const RAWINPUTDEVICE devices[] = {
        {usage_page_desktop, usage_mouse, flags, window},
        {usage_page_desktop, usage_keyboard, flags | RIDEV_NOHOTKEYS, window}};
    if (RegisterRawInputDevices(devices, 2, sizeof devices[0]))
        return true;
    error =
        "Raw Input refused the mice and keyboards (error " + std::to_string(GetLastError()) + ")";
    return false;
}

void raw_input_reader::take(const RAWINPUT& input, std::uint64_t time_us) {
    if (auto p = packet_of(input, time_us))
        packets_.push_back(std::move(*p));
}

void raw_input_reader::drain_queue(std::uint64_t time_us) {
    for (;;) {
        UINT first = 0;
        if (GetRawInputBuffer(nullptr, &first, sizeof(RAWINPUTHEADER)) != 0 || first == 0)
            return;
        // Room for many reports at once: a fast mouse queues dozens between two messages.
        UINT size = first * 64;
        buffer_.resize((size + 7) / 8);
        const UINT count = GetRawInputBuffer(reinterpret_cast<RAWINPUT*>(buffer_.data()), &size,
                                             sizeof(RAWINPUTHEADER));
        if (count == 0 || count == static_cast<UINT>(-1))
            return;
        auto* input = reinterpret_cast<RAWINPUT*>(buffer_.data());
        for (UINT i = 0; i < count; ++i) {
            take(*input, time_us);
            // The blocks are 8-byte aligned, as NEXTRAWINPUTBLOCK steps them.
            const auto next = reinterpret_cast<std::uintptr_t>(input) + input->header.dwSize;
            input = reinterpret_cast<RAWINPUT*>((next + 7) & ~std::uintptr_t{7});
        }
    }
}

void raw_input_reader::on_wm_input(HRAWINPUT handle) {
    const std::uint64_t now = performance_time_us();
    alignas(8) std::uint8_t one[sizeof(RAWINPUT) + 64];
    UINT size = sizeof one;
    if (GetRawInputData(handle, RID_INPUT, one, &size, sizeof(RAWINPUTHEADER)) !=
        static_cast<UINT>(-1))
        take(*reinterpret_cast<const RAWINPUT*>(one), now);
    drain_queue(now);
    if (packets_.empty())
        return;
    unstamp_shared(packets_);
    ++batches_;
    deliver_(packets_);
    packets_.clear();
}

void raw_input_reader::on_device_change(WPARAM change, HANDLE device) {
    input_device about;
    about.device = device_number(device);
    about.gone = change == GIDC_REMOVAL;
    about.plugged_in = !about.gone;
    if (!about.gone) {
        UINT chars = 0;
        GetRawInputDeviceInfoW(device, RIDI_DEVICENAME, nullptr, &chars);
        std::wstring name(chars, L'\0');
        if (chars > 0 && GetRawInputDeviceInfoW(device, RIDI_DEVICENAME, name.data(), &chars) !=
                             static_cast<UINT>(-1)) {
            name.resize(wcsnlen(name.c_str(), name.size()));
            about.vendor = hex_after(name, L"VID_");
            about.product = hex_after(name, L"PID_");
            about.bus = name.find(L"BTH") != std::wstring::npos ? 0x05 : 0x03;
            about.name = utf8_of(name);
        }
        RID_DEVICE_INFO info{};
        info.cbSize = sizeof info;
        UINT size = sizeof info;
        if (GetRawInputDeviceInfoW(device, RIDI_DEVICEINFO, &info, &size) !=
            static_cast<UINT>(-1)) {
            about.pointer = info.dwType == RIM_TYPEMOUSE;
            about.keys = info.dwType == RIM_TYPEKEYBOARD;
        }
    }
    std::vector<raw_packet> one{{ms_of(performance_time_us()), std::move(about)}};
    deliver_(one);
}

} // namespace platform
