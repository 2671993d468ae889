// The device identification list (page 4), the receiver list (page 3) and pairing from either.
#pragma once

#include "hid/ezb.h"
#include "hid/gm_rx_lib.h"
#include "hid/gmlib.h"
#include "widgets/ui_mgr.h"

#include <string>

namespace row_value {
inline constexpr int heading = 0;
inline constexpr int receiver = 1;
inline constexpr int wireless_mouse = 2;
} // namespace row_value

struct device_access {
    gmlib& wired;
    gm_rx_lib& receivers;
    ezb& reports;
};

class device_pages {
  public:
    device_pages(ui_mgr& ui, device_access devices) : ui_(ui), dev_(devices) {}

    // Rescans all three families and writes one row per device into "mouse list". Identifying
    // a wired mouse writes an identity into its EEPROM when it has none.
    void build_device_list();
    // Lists the receivers and the wireless mice of the last ezb scan in "2.4G list".
    void build_receiver_list();
    // Starts pairing for a row of either list: a receiver row through its receiver, a wireless
    // mouse row through its own interface.
    void pair_selected(const std::string& list_name, int row);

    // The lines, for the lists and for the command line.
    std::string wired_line(const _DEVICE_& d, int identity) const;
    std::string receiver_line(const _DEVICE_RX_& d, const std::uint8_t* reply) const;
    static std::string gaming_line(const ezb_entry& e);
    std::string wireless_line(int entry);

  private:
    void read_channel(const std::string& path, std::uint8_t* reply);

    ui_mgr& ui_;
    device_access dev_;
};

const char* sensor_name(int number);
const char* gaming_model_name(int info_b);
const char* device_type_name(int type);
