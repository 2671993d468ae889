// gm_rx_lib: the maker's 2.4 GHz receivers. They name their model "KR-4" in USB string 199 and
// take commands through the feature report protocol.
#pragma once

#include "hid/device_family.h"

#include <string>
#include <vector>

struct _DEVICE_RX_ {
    std::string path;
    int ident_4 = 0;
    int ident_9 = 0;
    int ident_5 = 100;
    int version = 0;
    int product_id = 0; // before the vendor ID, unlike _DEVICE_
    int vendor_id = 0;
    int reserved = 0;
    std::uint8_t reserved_byte = 0;
};

class gm_rx_lib : public hid::device_family<_DEVICE_RX_> {
  public:
    static constexpr int model_string = 199;
    static constexpr std::uint8_t read_channel_command = 0x03;
    static constexpr int read_channel_delay_ms = 3;
    static constexpr std::uint8_t pair_command = 0x07;
    static constexpr int pair_delay_ms = 10;

    // Runs one scan, as the program does at start.
    gm_rx_lib(hid::bus& b, hid::timing& t);

    // Starts pairing a mouse; 1 when the receiver answered.
    int pair(const std::string& path, std::uint8_t param);
    // The channel and address query: reply byte 2 the channel, bytes 3 to 7 the address. The
    // reply keeps what it held when the receiver does not answer.
    int read_channel(const std::string& path, std::uint8_t* reply);

  protected:
    std::optional<_DEVICE_RX_> examine(const hid::interface_info& info) override;
};
