// The device identification list, the receiver list and pairing from either.
#pragma once

#include "features/maker/device_lines.h"
#include "widgets/ui_mgr.h"

#include <string>

namespace row_value {
inline constexpr int heading = 0;
inline constexpr int receiver = 1;
inline constexpr int wireless_mouse = 2;
inline constexpr int note = 3;   // says why a list is empty
inline constexpr int device = 4; // a device that pairs with nothing: a wired mouse, ...
} // namespace row_value

// What a double click on a row started: nothing (a heading), pairing; the request sent and the
// device silent about it; nothing, because the device did not answer, the request could not
// be sent or the row's device is no receiver.
enum class pairing { not_a_device, started, no_answer, sent_unconfirmed, not_sent, not_a_receiver };

// What the rows say, in the window's language: of a device that did not answer, and in a list
// that found nothing.
struct device_page_texts {
    std::string no_answer = "no answer";
    std::string none_found = "no device of the maker found";
};

class device_pages {
  public:
    device_pages(ui_mgr& ui, device_access devices, device_page_texts words = {})
        : ui_(ui), dev_(devices), no_answer_(std::move(words.no_answer)),
          none_found_(std::move(words.none_found)) {}

    // Rescans all three families and writes one row per device into "mouse list". Identifying
    // a wired mouse writes an identity into its EEPROM when it has none.
    void build_device_list();
    // Lists the receivers and the wireless mice of the last ezb scan in "2.4G list".
    void build_receiver_list();
    // Starts pairing for a row of either list: a receiver row through its receiver, a wireless
    // mouse row through its own interface.
    pairing pair_selected(const std::string& list_name, int row);
    // Builds the list again ("mouse list" or "2.4G list"), keeping the selected row on the
    // same device when it is still there.
    void rebuild_keeping_selection(const std::string& list_name);
    // A HID interface was plugged in: a wired mouse's first interface is asked for its strings,
    // which its firmware needs before it answers.
    void on_interface_arrival(const std::string& path);
    // The lines the device list showed last.
    const std::vector<device_line>& last_lines() const { return last_lines_; }

  private:
    ui_mgr& ui_;
    device_access dev_;
    std::string no_answer_;
    std::string none_found_;
    std::vector<device_line> last_lines_;
};
