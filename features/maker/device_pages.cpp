#include "features/maker/device_pages.h"

#include "common/strings.h"
#include "widgets/text.h"

#include <algorithm>
#include <vector>

namespace {
constexpr std::uint32_t black = 0xFF000000;
constexpr std::uint8_t pair_parameter = 100;
} // namespace

device_pages::rows device_pages::read_device_rows() {
    rows out;
    out.lines = read_device_lines(dev_, no_answer_);
    // Only a receiver's row pairs: the pairing request goes to the row's own interface, and a
    // wired mouse's is no receiver's.
    for (const device_line& line : out.lines) {
        const int value = line.kind == device_kind::receiver       ? row_value::receiver
                          : line.kind == device_kind::wireless_set ? row_value::wireless_mouse
                                                                   : row_value::device;
        out.list.push_back({value, std::max(line.entry, 0), line.text, line.path, 0});
    }
    if (out.lines.empty())
        out.list.push_back({row_value::note, 0, none_found_, "", 1});
    return out;
}

device_pages::rows device_pages::read_receiver_rows() {
    rows out;
    // Both families rescanned: the list follows what is plugged in now.
    dev_.receivers.scan();
    dev_.reports.scan();
    for (int j = 0; j < static_cast<int>(dev_.receivers.count()); ++j) {
        if (j == 0)
            out.list.push_back({row_value::heading, 0, "_@Gaming Mouse", "", 0});
        const _DEVICE_RX_ rx = dev_.receivers.device(j);
        std::uint8_t reply[hid::frame_size] = {};
        const bool answered = dev_.receivers.read_channel(rx.path, reply) != 0;
        out.list.push_back(
            {row_value::receiver, 0,
             answered ? receiver_line(rx, reply) : silent_receiver_line(rx, no_answer_), rx.path,
             0});
    }
    bool heading = false;
    for (int e = 0; e < dev_.reports.entry_count; ++e) {
        const ezb_entry& entry = dev_.reports.entries[static_cast<std::size_t>(e)];
        if (entry.kind != ezb_kind::wireless_set)
            continue;
        if (!heading)
            out.list.push_back({row_value::heading, 0, "_@Wireless Mouse", "", 0});
        heading = true;
        out.list.push_back(
            {row_value::wireless_mouse, e,
             format_text("Model: %s / Ver: %d , %s", dev_.reports.model_name(e).c_str(),
                         entry.info_b, entry.vid_pid_text.c_str()),
             "", 0});
    }
    if (out.list.empty())
        out.list.push_back({row_value::note, 0, none_found_, "", 1});
    return out;
}

void device_pages::show_rows(const std::string& list_name, const rows& r, bool keep_selection) {
    _UI_ITEM* list = ui_.find_widget(list_name);
    if (!list)
        return;
    const int row = list->selected_row;
    const bool had_row = keep_selection && row >= 0 && row < static_cast<int>(list->rows.size());
    const _LIST_ITEM selected = had_row ? list->rows[static_cast<std::size_t>(row)] : _LIST_ITEM{};
    ui_.clear_list_rows(list);
    for (const row_data& d : r.list)
        ui_.add_list_row(list, d.value, d.tag, d.text, d.text2, black, d.note);
    if (list_name == "mouse list")
        last_lines_ = r.lines;
    if (keep_selection) {
        const auto same =
            std::find_if(list->rows.begin(), list->rows.end(), [&](const _LIST_ITEM& l) {
                return had_row && l.text2 == selected.text2 &&
                       (!l.text2.empty() || l.text == selected.text);
            });
        list->selected_row =
            same == list->rows.end() ? 0 : static_cast<int>(same - list->rows.begin());
    }
    ui_.invalidate_widget(list);
}

device_pages::rows device_pages::read_rows(const std::string& list_name) {
    return list_name == "mouse list" ? read_device_rows() : read_receiver_rows();
}

void device_pages::build_device_list() {
    show_rows("mouse list", read_device_rows(), false);
}

void device_pages::build_receiver_list() {
    show_rows("2.4G list", read_receiver_rows(), false);
}

std::optional<device_pages::pair_request>
device_pages::pair_request_of(const std::string& list_name, int row) const {
    const _UI_ITEM* list = ui_.find_widget(list_name);
    if (!list || row < 0 || row >= static_cast<int>(list->rows.size()))
        return std::nullopt;
    const _LIST_ITEM& item = list->rows[static_cast<std::size_t>(row)];
    return pair_request{item.value, item.tag, item.text2};
}

pairing device_pages::pair(const pair_request& r) {
    if (r.value == row_value::receiver)
        return dev_.receivers.pair(r.path, pair_parameter) ? pairing::started : pairing::no_answer;
    if (r.value == row_value::wireless_mouse) {
        if (r.tag < 0 || r.tag >= dev_.reports.entry_count)
            return pairing::not_a_device;
        const ezb_entry& e = dev_.reports.entries[static_cast<std::size_t>(r.tag)];
        std::vector<std::uint8_t> request(std::max(e.report_length, 9), 0);
        request[0] = 0x01;
        request[1] = 0x07;
        request[2] = 0xFA;
        request[3] = 0xFA;
        std::vector<std::uint8_t> reply(request.size(), 0);
        // Once per double click: a set that does not confirm may still have begun pairing.
        request.resize(static_cast<std::size_t>(std::max(e.report_length, 1)));
        switch (dev_.reports.send_once(r.tag, request, reply.data())) {
        case ezb::sent::answered:
            return pairing::started;
        case ezb::sent::unanswered:
            return pairing::sent_unconfirmed;
        case ezb::sent::not_sent:
            return pairing::not_sent;
        }
    }
    return r.value == row_value::device ? pairing::not_a_receiver : pairing::not_a_device;
}

pairing device_pages::pair_selected(const std::string& list_name, int row) {
    const auto request = pair_request_of(list_name, row);
    return request ? pair(*request) : pairing::not_a_device;
}

void device_pages::rebuild_keeping_selection(const std::string& list_name) {
    show_rows(list_name, read_rows(list_name), true);
}

void device_pages::on_interface_arrival(const std::string& path) {
    if (ascii_lower(path).find("mi_00", 1) == std::string::npos)
        return;
    dev_.wired.request_string(path, gmlib::signature_string);
    dev_.wired.request_string(path, gmlib::second_string);
}
