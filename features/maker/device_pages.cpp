#include "features/maker/device_pages.h"

#include "common/strings.h"
#include "widgets/text.h"

#include <algorithm>
#include <vector>

namespace {
constexpr std::uint32_t black = 0xFF000000;
constexpr std::uint8_t pair_parameter = 100;
} // namespace

void device_pages::build_device_list() {
    _UI_ITEM* list = ui_.find_widget("mouse list");
    if (!list)
        return;
    ui_.clear_list_rows(list);
    last_lines_ = read_device_lines(dev_, no_answer_);
    // Only a receiver's row pairs: the pairing request goes to the row's own interface, and a
    // wired mouse's is no receiver's.
    for (const device_line& line : last_lines_) {
        const int value = line.kind == device_kind::receiver       ? row_value::receiver
                          : line.kind == device_kind::wireless_set ? row_value::wireless_mouse
                                                                   : row_value::device;
        ui_.add_list_row(list, value, std::max(line.entry, 0), line.text, line.path, black, 0);
    }
    if (last_lines_.empty())
        ui_.add_list_row(list, row_value::note, 0, none_found_, "", black, 1);
    ui_.invalidate_widget(list);
}

void device_pages::build_receiver_list() {
    _UI_ITEM* list = ui_.find_widget("2.4G list");
    if (!list)
        return;
    ui_.clear_list_rows(list);
    // Both families rescanned: the list follows what is plugged in now.
    dev_.receivers.scan();
    dev_.reports.scan();
    for (int j = 0; j < static_cast<int>(dev_.receivers.count()); ++j) {
        if (j == 0)
            ui_.add_list_row(list, row_value::heading, 0, "_@Gaming Mouse", "", black, 0);
        const _DEVICE_RX_ rx = dev_.receivers.device(j);
        std::uint8_t reply[hid::frame_size] = {};
        const bool answered = dev_.receivers.read_channel(rx.path, reply) != 0;
        ui_.add_list_row(list, row_value::receiver, 0,
                         answered ? receiver_line(rx, reply) : silent_receiver_line(rx, no_answer_),
                         rx.path, black, 0);
    }
    bool heading = false;
    for (int e = 0; e < dev_.reports.entry_count; ++e) {
        const ezb_entry& entry = dev_.reports.entries[static_cast<std::size_t>(e)];
        if (entry.kind != ezb_kind::wireless_set)
            continue;
        if (!heading)
            ui_.add_list_row(list, row_value::heading, 0, "_@Wireless Mouse", "", black, 0);
        heading = true;
        ui_.add_list_row(list, row_value::wireless_mouse, e,
                         format_text("Model: %s / Ver: %d , %s", dev_.reports.model_name(e).c_str(),
                                     entry.info_b, entry.vid_pid_text.c_str()),
                         "", black, 0);
    }
    if (list->rows.empty())
        ui_.add_list_row(list, row_value::note, 0, none_found_, "", black, 1);
    ui_.invalidate_widget(list);
}

pairing device_pages::pair_selected(const std::string& list_name, int row) {
    _UI_ITEM* list = ui_.find_widget(list_name);
    if (!list || row < 0 || row >= static_cast<int>(list->rows.size()))
        return pairing::not_a_device;
    const _LIST_ITEM item = list->rows[static_cast<std::size_t>(row)];
    if (item.value == row_value::receiver)
        return dev_.receivers.pair(item.text2, pair_parameter) ? pairing::started
                                                               : pairing::no_answer;
    if (item.value == row_value::wireless_mouse) {
        if (item.tag < 0 || item.tag >= dev_.reports.entry_count)
            return pairing::not_a_device;
        const ezb_entry& e = dev_.reports.entries[static_cast<std::size_t>(item.tag)];
        std::vector<std::uint8_t> request(std::max(e.report_length, 9), 0);
        request[0] = 0x01;
        request[1] = 0x07;
        request[2] = 0xFA;
        request[3] = 0xFA;
        std::vector<std::uint8_t> reply(request.size(), 0);
        // Once per double click: a set that does not confirm may still have begun pairing.
        request.resize(static_cast<std::size_t>(std::max(e.report_length, 1)));
        switch (dev_.reports.send_once(item.tag, request, reply.data())) {
        case ezb::sent::answered:
            return pairing::started;
        case ezb::sent::unanswered:
            return pairing::sent_unconfirmed;
        case ezb::sent::not_sent:
            return pairing::not_sent;
        }
    }
    return item.value == row_value::device ? pairing::not_a_receiver : pairing::not_a_device;
}

void device_pages::rebuild_keeping_selection(const std::string& list_name) {
    _UI_ITEM* list = ui_.find_widget(list_name);
    if (!list)
        return;
    const int row = list->selected_row;
    const bool had_row = row >= 0 && row < static_cast<int>(list->rows.size());
    const _LIST_ITEM selected = had_row ? list->rows[static_cast<std::size_t>(row)] : _LIST_ITEM{};
    if (list_name == "mouse list")
        build_device_list();
    else
        build_receiver_list();
    const auto same = std::find_if(list->rows.begin(), list->rows.end(), [&](const _LIST_ITEM& r) {
        return had_row && r.text2 == selected.text2 &&
               (!r.text2.empty() || r.text == selected.text);
    });
    list->selected_row = same == list->rows.end() ? 0 : static_cast<int>(same - list->rows.begin());
}

void device_pages::on_interface_arrival(const std::string& path) {
    if (ascii_lower(path).find("mi_00", 1) == std::string::npos)
        return;
    dev_.wired.request_string(path, gmlib::signature_string);
    dev_.wired.request_string(path, gmlib::second_string);
}
