/*
 * Fills two list widgets with the mice and receivers found, and starts pairing from a chosen row.
 * The builders ask the devices for live values where a line needs them, format the text and add it
 * as a row. pair_selected later works from the row alone: its value tells the kind, text2 the
 * receiver's path, and tag the index of a wireless entry. build_receiver_list scans the receivers
 * but takes dev_.reports as the last scan left it, so a scan such as build_device_list's must come
 * first for wireless mice to show.
 */
#include "features/device_pages.h"

#include "widgets/text.h"

#include <algorithm>
#include <vector>

namespace {
constexpr std::uint32_t black = 0xFF000000;
constexpr std::uint8_t pair_parameter = 100;
} // namespace

const char* sensor_name(int number) {
    static const char* const names[] = {"PixArt 3601", "Avago 3080", "Avago 6010",
                                        "Avago 7010",  "Avago 6090", "Philips PLN2030"};
    // Out-of-range numbers take the nearest end: 9 gives the last name, -1 the first.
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
    // The range check matters because wireless_line passes a number built from two reply bytes,
    // which can be as high as 65535.
    return type >= 0 && type <= 7 ? names[type] : "Unknow";
}

std::string device_pages::wired_line(const _DEVICE_& d, int identity) const {
    std::string text;
    switch (d.model_type) {
    case 0:
        text = format_text("QM3 - Wired  Mouse (id: %04X) , Firmware: v%d", identity, d.firmware);
        break;
    case 7:
        text = format_text("QM16 - Wired / Wireless Mouse (id: %04X) , Firmware: v%d", identity,
                           d.firmware);
        break;
    case 8:
        text = format_text("QM15 - Wired / Wireless Mouse (id: %04X) , Firmware: v%d", identity,
                           d.firmware);
        break;
    default:
        text = format_text("QM4 - Wired Gaming Mouse (id: %04X) , Firmware: v%d", identity,
                           d.firmware);
        break;
    }
    // Whole kilobytes, rounded down: 8192 gives 8K, 512 gives 0K.
    text += format_text(" , EEPROM: %dK", d.eeprom_size / 1024);
    text += "\r\n" + format_text("USB string: %s , VID/PID: %04X/%04X", d.product.c_str(),
                                 d.vendor_id, d.product_id);
    return text;
}

// `r` is a reply filled by read_channel and must hold at least 8 bytes: the channel is in byte 2,
// the address in bytes 3 to 7.
std::string device_pages::receiver_line(const _DEVICE_RX_& d, const std::uint8_t* r) const {
    return format_text("Gaming Mouse Receiver , Ver: %d , channel:%d , "
                       "address:%02X%02X%02X%02X%02X , VID/PID: %04X/%04X",
                       d.version, r[2], r[3], r[4], r[5], r[6], r[7], d.vendor_id, d.product_id);
}

std::string device_pages::gaming_line(const ezb_entry& e) {
    std::string model = e.model == "KOLV" ? "TQM9" : gaming_model_name(e.info_b);
    const int sensor = std::min(e.info_d, 5);
    // Sensor 1 turns a leading T into R, so "T402K" is shown as "R402K" and "TQM9" as "RQM9".
    if (!model.empty() && model[0] == 'T' && sensor == 1)
        model[0] = 'R';
    return format_text("Gaming: %s  ,  Ver: %d.%d  ,  Sensor: %s", model.c_str(), e.info_e,
                       e.info_c, sensor_name(sensor));
}

std::string device_pages::wireless_line(int i) {
    const ezb_entry& e = dev_.reports.entries[static_cast<std::size_t>(i)];
    // At least 16 zeroed bytes, so the fixed indexes below stay inside the buffer even when the
    // entry's reports are shorter.
    std::vector<std::uint8_t> reply(std::max(e.report_length, 16), 0);
    // One buffer serves all the commands below, and this overwrites bytes 2 to 4. Whatever a reply
    // gave must therefore be taken out or formatted before the next preset or command.
    auto preset = [&] {
        reply[2] = 0x00;
        reply[3] = 0x05;
        reply[4] = 0x08;
    };
    dev_.reports.command(i, 0x03, 0x8C, reply.data());
    const int channel = reply[2];
    std::string where;
    // These entries show all five address bytes from the reply. The others show a fixed E7E7E7 and
    // two reply bytes: 0x12 and 0x34 give "E7E7E71234". In both, channel 5 reads "Ch:2405".
    if (e.info_a == 9 || e.info_b >= 0x16)
        where = format_text("Ch:24%02d , Addr:%02X%02X%02X%02X%02X", channel, reply[3], reply[4],
                            reply[5], reply[6], reply[7]);
    else
        where =
            format_text("Ch:24%02d , Addr:E7%X", channel, 0xE7E70000u + reply[4] * 256u + reply[5]);
    preset();
    dev_.reports.command(i, 0x05, 0x00, reply.data());
    // No preset comes before this command: it starts with the buffer as command 0x05 left it.
    dev_.reports.command(i, 0x04, 0x8C, reply.data());
    // Both numbers come low byte first: bytes 06 00 give type 6, "Gaming", and bytes 02 01 give
    // version 258.
    const int type = reply[2] + 256 * reply[3];
    const int tx_version = reply[4] + 256 * reply[5];
    preset();
    dev_.reports.command(i, 0x02, 0x00, reply.data());
    // The reply counts DPI in hundreds, so 16 is shown as 1600.
    const std::string dpi = format_text("DPI:%d00 , Bat.:%d%%", reply[2], reply[3]);
    std::string text = format_text("2.4G(RX/TX): %s / %s , Ver: %d / %d , %s , %s",
                                   dev_.reports.model_name(i).c_str(), device_type_name(type),
                                   e.info_b, tx_version, dpi.c_str(), where.c_str());
    return text + "\r\nUSB string: " + e.product + "   " + e.vid_pid_text;
}

void device_pages::read_channel(const std::string& path, std::uint8_t* reply) {
    // `reply` must hold hid::frame_size bytes. Clearing it first means that a read which writes
    // nothing shows channel 0 and a zero address, not leftover stack bytes.
    std::fill_n(reply, hid::frame_size, 0);
    dev_.receivers.read_channel(path, reply);
}

void device_pages::build_device_list() {
    // Without this widget the function returns before any scan, so no device is asked for
    // anything.
    _UI_ITEM* list = ui_.find_widget("mouse list");
    if (!list)
        return;
    ui_.clear_list_rows(list);
    dev_.wired.scan();
    for (int i = 0; i < static_cast<int>(dev_.wired.count()); ++i) {
        const std::string path = dev_.wired.device_path(i);
        // The identity is asked from the device by its path on each rebuild and is not part of the
        // scanned record, so it is passed to wired_line separately.
        const int identity = dev_.wired.identify(path);
        ui_.add_list_row(list, 1, 0, wired_line(dev_.wired.device(i), identity), path, black, 0);
    }
    dev_.receivers.scan();
    for (int j = 0; j < static_cast<int>(dev_.receivers.count()); ++j) {
        const _DEVICE_RX_ rx = dev_.receivers.device(j);
        std::uint8_t reply[hid::frame_size];
        read_channel(rx.path, reply);
        ui_.add_list_row(list, 1, 0, receiver_line(rx, reply), rx.path, black, 0);
    }
    dev_.reports.scan();
    for (int e = 0; e < dev_.reports.entry_count; ++e) {
        const ezb_entry& entry = dev_.reports.entries[static_cast<std::size_t>(e)];
        std::string text;
        switch (entry.kind) {
        case ezb_kind::gaming_mouse:
            text = gaming_line(entry);
            break;
        case ezb_kind::wireless_set:
            text = wireless_line(e);
            break;
        case ezb_kind::receiver_584k:
            text = format_text("Veth Gaming QM2, ver %d", entry.info_b);
            break;
        // Any kind without a case of its own is listed as being in upgrade mode, so a new ezb_kind
        // needs a case here.
        default:
            text = "Gaming Upgrade Mode";
            break;
        }
        ui_.add_list_row(list, 1, 0, text, "", black, 0);
    }
    ui_.invalidate_widget(list);
}

void device_pages::build_receiver_list() {
    _UI_ITEM* list = ui_.find_widget("2.4G list");
    if (!list)
        return;
    ui_.clear_list_rows(list);
    dev_.receivers.scan();
    for (int j = 0; j < static_cast<int>(dev_.receivers.count()); ++j) {
        // The heading is added with the first receiver, so an empty scan leaves no heading behind.
        if (j == 0)
            ui_.add_list_row(list, row_value::heading, 0, "_@Gaming Mouse", "", black, 0);
        const _DEVICE_RX_ rx = dev_.receivers.device(j);
        std::uint8_t reply[hid::frame_size];
        read_channel(rx.path, reply);
        ui_.add_list_row(list, row_value::receiver, 0, receiver_line(rx, reply), rx.path, black, 0);
    }
    bool heading = false;
    for (int e = 0; e < dev_.reports.entry_count; ++e) {
        const ezb_entry& entry = dev_.reports.entries[static_cast<std::size_t>(e)];
        if (entry.kind != ezb_kind::wireless_set)
            continue;
        if (!heading)
            ui_.add_list_row(list, row_value::heading, 0, "_@Wireless Mouse", "", black, 0);
        heading = true;
        // The tag is the entry's index in dev_.reports, not its position among the wireless rows.
        // It is meaningful only until the next reports scan.
        ui_.add_list_row(list, row_value::wireless_mouse, e,
                         format_text("Model: %s / Ver: %d , %s", dev_.reports.model_name(e).c_str(),
                                     entry.info_b, entry.vid_pid_text.c_str()),
                         "", black, 0);
    }
    ui_.invalidate_widget(list);
}

void device_pages::pair_selected(const std::string& list_name, int row) {
    _UI_ITEM* list = ui_.find_widget(list_name);
    if (!list || row < 0 || row >= static_cast<int>(list->rows.size()))
        return;
    // A copy, so the item stays valid even if the list's rows change during pairing. Heading rows
    // match neither branch and do nothing.
    const _LIST_ITEM item = list->rows[static_cast<std::size_t>(row)];
    if (item.value == row_value::receiver) {
        dev_.receivers.pair(item.text2, pair_parameter);
    } else if (item.value == row_value::wireless_mouse) {
        // The entries may have changed since the row was made, so the index is checked against the
        // current count.
        if (item.tag < 0 || item.tag >= dev_.reports.entry_count)
            return;
        const ezb_entry& e = dev_.reports.entries[static_cast<std::size_t>(item.tag)];
        // At least 9 zeroed bytes, so the four writes below fit whatever report length the entry
        // gives. The reply buffer has the same size, and its contents are not used.
        std::vector<std::uint8_t> request(std::max(e.report_length, 9), 0);
        request[0] = 0x01;
        request[1] = 0x07;
        request[2] = 0xFA;
        request[3] = 0xFA;
        std::vector<std::uint8_t> reply(request.size(), 0);
        dev_.reports.transact(item.tag, request.data(), reply.data());
    }
}
