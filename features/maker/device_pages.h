// The device identification list, the receiver list and pairing from either.
#pragma once

#include "features/maker/device_lines.h"
#include "widgets/ui_mgr.h"

#include <optional>
#include <string>
#include <vector>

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

    // A list's rows as the devices gave them: read on any thread (the devices' own), shown on
    // the UI thread.
    struct row_data {
        int value = 0, tag = 0;
        std::string text, text2;
        int note = 0;
    };
    struct rows {
        std::vector<row_data> list;
        std::vector<device_line> lines; // the device list's, for the unit records
    };
    // Rescans all three families, one row per device for "mouse list". Identifying a wired
    // mouse writes an identity into its EEPROM when it has none.
    rows read_device_rows();
    // The receivers and the wireless sets, both rescanned, for "2.4G list".
    rows read_receiver_rows();
    rows read_rows(const std::string& list_name);
    // UI thread: the rows into their list; `keep_selection` keeps the selected row on the same
    // device when it is still there.
    void show_rows(const std::string& list_name, const rows& r, bool keep_selection);

    // Both at once, on the UI thread.
    void build_device_list();
    void build_receiver_list();
    void rebuild_keeping_selection(const std::string& list_name);

    // What a double click on a row asks for (UI thread), and the asking (the devices' thread):
    // a receiver row pairs through its receiver, a wireless mouse row through its own
    // interface; other rows send nothing.
    struct pair_request {
        int value = 0, tag = 0;
        std::string path;
    };
    std::optional<pair_request> pair_request_of(const std::string& list_name, int row) const;
    pairing pair(const pair_request& r);
    pairing pair_selected(const std::string& list_name, int row);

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
