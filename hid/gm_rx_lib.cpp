/*
 * Recognises receivers by the raw bytes of a USB string and sends them two commands, each a 9-byte
 * frame handed to feature_transaction, whose 1 or 0 is returned.
 */
#include "hid/gm_rx_lib.h"

gm_rx_lib::gm_rx_lib(hid::bus& b, hid::timing& t) : device_family(b, t, "receiver") {
    // Virtual calls made from here reach this class's examine; from the base constructor they
    // would not.
    scan();
}

std::optional<_DEVICE_RX_> gm_rx_lib::examine(const hid::interface_info& info) {
    std::uint8_t buf[string_buffer];
    if (!open_with_string(info, model_string, buf))
        return std::nullopt;
    // Four raw bytes, not UTF-16 text.
    if (buf[0] != 'K' || buf[1] != 'R' || buf[2] != '-' || buf[3] != '4')
        return std::nullopt;
    _DEVICE_RX_ d;
    d.path = info.path;
    d.ident_4 = buf[4];
    d.ident_5 = buf[5];
    d.version = buf[8];
    d.ident_9 = buf[9];
    d.product_id = info.product_id;
    d.vendor_id = info.vendor_id;
    return d;
}

int gm_rx_lib::pair(const std::string& path, std::uint8_t param) {
    std::uint8_t request[hid::frame_size] = {0, pair_command, param, 0, 0, 0, 0, 0, 0};
    // XOR of bytes 2 to 6, without the command byte; as bytes 3 to 6 are zero it equals param, so
    // 5 gives 5.
    request[7] = request[2] ^ request[3] ^ request[4] ^ request[5] ^ request[6];
    std::uint8_t reply[hid::frame_size] = {};
    return hid::feature_transaction(*this, path, request, reply, pair_delay_ms);
}

int gm_rx_lib::read_channel(const std::string& path, std::uint8_t* reply) {
    std::uint8_t request[hid::frame_size] = {0, read_channel_command};
    return hid::feature_transaction(*this, path, request, reply, read_channel_delay_ms);
}
