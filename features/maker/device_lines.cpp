#include "features/maker/device_lines.h"

#include "widgets/text.h"

#include <algorithm>

const char* sensor_name(int number) {
    static const char* const names[] = {"PixArt 3601", "Avago 3080", "Avago 6010",
                                        "Avago 7010",  "Avago 6090", "Philips PLN2030"};
    return names[std::clamp(number, 0, 5)];
}

const char* gaming_model_name(int info_b) {
    switch (info_b) {
    case 0x0E:
        return "R308K";
    case 0x0F:
        return "R402K - Sonix";
    case 0x10:
        return "T402K";
    case 0x11:
        return "TQM8";
    case 0x12:
        return "T405K";
    default:
        return "Unknow";
    }
}

const char* device_type_name(int type) {
    static const char* const names[] = {"unknow",
                                        "Mouse",
                                        "W07",
                                        "R51",
                                        "Full Speed Mouse (500 report)",
                                        "Longlife Mouse",
                                        "Gaming",
                                        "Multimedia Mouse"};
    return type >= 0 && type <= 7 ? names[type] : "Unknow";
}

const char* wired_model_name(int model_type) {
    switch (model_type) {
    case 0:
        return "QM3 - Wired  Mouse";
    case 7:
        return "QM16 - Wired / Wireless Mouse";
    case 8:
        return "QM15 - Wired / Wireless Mouse";
    default:
        return "QM4 - Wired Gaming Mouse";
    }
}

std::string wired_line(const _DEVICE_& d, int identity) {
    return format_text("%s (id: %04X) , Firmware: v%d , EEPROM: %dK\r\nUSB string: %s , VID/PID: "
                       "%04X/%04X",
                       wired_model_name(d.model_type), identity, d.firmware, d.eeprom_size / 1024,
                       d.product.c_str(), d.vendor_id, d.product_id);
}

std::string silent_receiver_line(const _DEVICE_RX_& d, const std::string& no_answer) {
    return format_text("Gaming Mouse Receiver , Ver: %d , %s , VID/PID: %04X/%04X", d.version,
                       no_answer.c_str(), d.vendor_id, d.product_id);
}

std::string receiver_line(const _DEVICE_RX_& d, const std::uint8_t* r) {
    return format_text("Gaming Mouse Receiver , Ver: %d , channel:%d , "
                       "address:%02X%02X%02X%02X%02X , VID/PID: %04X/%04X",
                       d.version, r[2], r[3], r[4], r[5], r[6], r[7], d.vendor_id, d.product_id);
}

namespace {

std::string gaming_model(const ezb_entry& e) {
    std::string model = e.model == "KOLV" ? "TQM9" : gaming_model_name(e.info_b);
    if (!model.empty() && model[0] == 'T' && std::min(e.info_d, 5) == 1)
        model[0] = 'R';
    return model;
}

device_line wired_device(gmlib& wired, int i, const std::string& no_answer) {
    device_line line;
    line.kind = device_kind::wired_mouse;
    line.path = wired.device_path(i);
    // Identifying learns the EEPROM's size, which only a mouse that answered gets: the record
    // is read after it.
    const int identity = wired.identify(line.path);
    const _DEVICE_ d = wired.device(i);
    line.model = wired_model_name(d.model_type);
    line.firmware = d.firmware;
    if (wired.keeps_no_identity(line.path)) {
        // Its identity changes at every look, and its EEPROM's size cannot be measured by it.
        line.identity_not_kept = true;
        line.text = format_text("%s (identity not kept) , Firmware: v%d\r\nUSB string: %s , "
                                "VID/PID: %04X/%04X",
                                line.model.c_str(), d.firmware, d.product.c_str(), d.vendor_id,
                                d.product_id);
        return line;
    }
    if (d.eeprom_size == 0) {
        line.text = format_text("%s (%s) , Firmware: v%d\r\nUSB string: %s , VID/PID: %04X/%04X",
                                line.model.c_str(), no_answer.c_str(), d.firmware,
                                d.product.c_str(), d.vendor_id, d.product_id);
        return line;
    }
    line.identity = identity;
    line.text = wired_line(d, identity);
    line.eeprom_kb = d.eeprom_size / 1024;
    return line;
}

device_line receiver_device(gm_rx_lib& receivers, int j, const std::string& no_answer) {
    const _DEVICE_RX_ rx = receivers.device(j);
    std::uint8_t reply[hid::frame_size] = {};
    const bool answered = receivers.read_channel(rx.path, reply) != 0;
    device_line line;
    line.kind = device_kind::receiver;
    line.text = answered ? receiver_line(rx, reply) : silent_receiver_line(rx, no_answer);
    line.path = rx.path;
    line.model = "Gaming Mouse Receiver";
    line.firmware = rx.version;
    if (answered)
        line.channel = reply[2];
    return line;
}

device_line gaming_device(const ezb_entry& e) {
    device_line line;
    line.text = gaming_line(e);
    line.model = gaming_model(e);
    line.sensor = sensor_name(std::min(e.info_d, 5));
    return line;
}

// A receiver with its mouse: channel and address, type and version of the mouse, DPI and
// battery, each from its own command. What the mouse did not answer (its reply does not echo
// the command) is said so, not shown as the bytes the request was preset with.
device_line wireless_device(ezb& reports, int i, const std::string& no_answer) {
    const ezb_entry& e = reports.entries[static_cast<std::size_t>(i)];
    std::vector<std::uint8_t> reply(std::max(e.report_length, 16), 0);
    auto preset = [&] {
        reply[2] = 0x00;
        reply[3] = 0x05;
        reply[4] = 0x08;
    };
    const auto answered = [&](std::uint8_t code, std::uint8_t param) {
        return reports.command(i, code, param, reply.data()) > 0 && reply[1] == code;
    };
    device_line line;
    line.kind = device_kind::wireless_set;
    std::vector<std::string> parts;
    const bool where_known = answered(0x03, 0x8C);
    if (where_known) {
        line.channel = reply[2];
        if (e.info_a == 9 || e.info_b >= 0x16)
            parts.push_back(format_text("Ch:24%02d , Addr:%02X%02X%02X%02X%02X", line.channel,
                                        reply[3], reply[4], reply[5], reply[6], reply[7]));
        else
            parts.push_back(format_text("Ch:24%02d , Addr:E7%X", line.channel,
                                        0xE7E70000u + reply[4] * 256u + reply[5]));
    }
    preset();
    reports.command(i, 0x05, 0x00, reply.data());
    const bool type_known = answered(0x04, 0x8C);
    const int type = reply[2] + 256 * reply[3];
    const int tx_version = reply[4] + 256 * reply[5];
    preset();
    if (answered(0x02, 0x00)) {
        line.dpi = reply[2] * 100;
        line.battery = reply[3];
        parts.insert(parts.begin(), format_text("DPI:%d00 , Bat.:%d%%", reply[2], reply[3]));
    }
    line.model = reports.model_name(i);
    line.firmware = e.info_b;
    std::string head = type_known
                           ? format_text("2.4G(RX/TX): %s / %s , Ver: %d / %d", line.model.c_str(),
                                         device_type_name(type), e.info_b, tx_version)
                           : format_text("2.4G(RX/TX): %s , Ver: %d", line.model.c_str(), e.info_b);
    if (!where_known || line.dpi < 0)
        parts.push_back(no_answer);
    for (const std::string& p : parts)
        head += " , " + p;
    line.text = head + "\r\nUSB string: " + e.product + "   " + e.vid_pid_text;
    return line;
}

device_line report_device(ezb& reports, int i, const std::string& no_answer) {
    const ezb_entry& entry = reports.entries[static_cast<std::size_t>(i)];
    switch (entry.kind) {
    case ezb_kind::gaming_mouse:
        return gaming_device(entry);
    case ezb_kind::wireless_set:
        return wireless_device(reports, i, no_answer);
    case ezb_kind::receiver_584k: {
        device_line line;
        line.text = format_text("Veth Gaming QM2, ver %d", entry.info_b);
        line.model = "Veth Gaming QM2";
        line.firmware = entry.info_b;
        return line;
    }
    default: {
        device_line line;
        line.text = "Gaming Upgrade Mode";
        return line;
    }
    }
}

} // namespace

std::string gaming_line(const ezb_entry& e) {
    const int sensor = std::min(e.info_d, 5);
    return format_text("Gaming: %s  ,  Ver: %d.%d  ,  Sensor: %s", gaming_model(e).c_str(),
                       e.info_e, e.info_c, sensor_name(sensor));
}

std::vector<device_line> read_device_lines(device_access& dev, const std::string& no_answer) {
    std::vector<device_line> lines;
    dev.wired.scan();
    for (int i = 0; i < static_cast<int>(dev.wired.count()); ++i)
        lines.push_back(wired_device(dev.wired, i, no_answer));
    dev.receivers.scan();
    for (int j = 0; j < static_cast<int>(dev.receivers.count()); ++j)
        lines.push_back(receiver_device(dev.receivers, j, no_answer));
    dev.reports.scan();
    for (int e = 0; e < dev.reports.entry_count; ++e) {
        device_line line = report_device(dev.reports, e, no_answer);
        line.entry = e;
        if (dev.reports.entries[static_cast<std::size_t>(e)].kind == ezb_kind::wireless_set)
            line.kind = device_kind::wireless_set;
        lines.push_back(std::move(line));
    }
    return lines;
}
