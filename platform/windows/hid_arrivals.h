// HID interfaces plugged in and out while the program runs, from the device notifications of
// the main window (RegisterDeviceNotification for the HID interface class), posted as arrival
// packets through the same queue as the reports.
#pragma once

#include "platform/input_source.h"
#include "platform/windows/win32_window.h"

#include <dbt.h>

#include <cstdint>
#include <optional>

namespace platform {

// The packet of one WM_DEVICECHANGE: an arrival or departure of a device interface, by its
// path; none for any other event.
std::optional<raw_packet> arrival_packet_of(WPARAM event, const DEV_BROADCAST_HDR* header,
                                            std::uint32_t time_ms);

class hid_arrivals {
  public:
    // On the UI thread; `post` takes the packets.
    hid_arrivals(win32_window& window, input_source::sink post);
    ~hid_arrivals();
    hid_arrivals(const hid_arrivals&) = delete;
    hid_arrivals& operator=(const hid_arrivals&) = delete;

    // Why arrivals cannot be followed; empty when they can.
    const std::string& problem() const { return problem_; }

  private:
    win32_window& window_;
    input_source::sink post_;
    HDEVNOTIFY registration_ = nullptr;
    int handler_ = 0;
    std::string problem_;
};

} // namespace platform
