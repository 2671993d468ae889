#include "platform/windows/hid_arrivals.h"

#include "platform/windows/raw_input_reader.h"
#include "platform/windows/utf16.h"

extern "C" {
#include <hidsdi.h>
}

#include <vector>

namespace platform {

namespace {} // namespace

std::optional<raw_packet> arrival_packet_of(WPARAM event, const DEV_BROADCAST_HDR* header,
                                            std::uint32_t time_ms) {
    if ((event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) || !header ||
        header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size <= offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name))
        return std::nullopt;
    const auto* item = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    // The name ends within the size the header gives, terminated or not.
    const std::size_t room =
        (header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) / sizeof(WCHAR);
    std::wstring name(item->dbcc_name, wcsnlen(item->dbcc_name, room));
    if (name.empty())
        return std::nullopt;
    return raw_packet{time_ms, device_arrival{utf8_of(name), event != DBT_DEVICEARRIVAL}};
}

hid_arrivals::hid_arrivals(win32_window& window, input_source::sink post)
    : window_(window), post_(std::move(post)) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    registration_ =
        RegisterDeviceNotificationW(window_.handle(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!registration_) {
        problem_ = "HID devices plugged in later are not seen (RegisterDeviceNotification: error " +
                   std::to_string(GetLastError()) + ")";
        return;
    }
    handler_ = window_.add_message_handler([this](UINT message, WPARAM w, LPARAM l) {
        if (message != WM_DEVICECHANGE)
            return false;
        const auto time_ms = static_cast<std::uint32_t>(performance_time_us() / 1000);
        auto packet = arrival_packet_of(w, reinterpret_cast<const DEV_BROADCAST_HDR*>(l), time_ms);
        if (!packet)
            return false;
        std::vector<raw_packet> packets{std::move(*packet)};
        post_(packets);
        return true;
    });
}

hid_arrivals::~hid_arrivals() {
    if (handler_)
        window_.remove_message_handler(handler_);
    if (registration_)
        UnregisterDeviceNotification(registration_);
}

} // namespace platform
