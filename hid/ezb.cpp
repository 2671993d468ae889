#include "hid/ezb.h"

#include <algorithm>
#include <cstdio>
#include <span>

namespace {

// Identification replies are read into one buffer large enough for every byte named.
constexpr std::size_t reply_buffer = 64;

std::string latin1_text(const std::uint8_t* bytes, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && bytes[i] != 0; ++i) {
        const std::uint8_t c = bytes[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::uint8_t> request_of(int length, std::initializer_list<std::uint8_t> head) {
    std::vector<std::uint8_t> r(static_cast<std::size_t>(std::max(length, 1)), 0);
    std::copy_n(head.begin(), std::min(head.size(), r.size()), r.begin());
    return r;
}

bool takes_part(const hid::interface_info& i) {
    if (i.output_length <= 5)
        return false;
    if (i.usage == 0x80 && i.usage_page == 0x0001)
        return true;
    const std::uint16_t pages[] = {0xFF19, 0xFF12, 0xFF13, 0xFF22, 0xFF23};
    return i.usage == 0x01 &&
           std::find(std::begin(pages), std::end(pages), i.usage_page) != std::end(pages);
}

} // namespace

ezb::ezb(hid::bus& b, hid::timing& t) : bus_(b), timing_(t) {
    scan();
}

std::string ezb::model_name(int entry) const {
    return entry >= 0 && entry < capacity ? entries[static_cast<std::size_t>(entry)].model : "";
}

void ezb::scan() {
    entries.fill(ezb_entry{});
    entry_count = 0;
    for (const hid::interface_info& info : bus_.enumerate().interfaces) {
        // A full table takes no more: the rest are not identified.
        if (entry_count == capacity)
            break;
        try {
            examine(info);
        } catch (const std::exception&) {
            // One interface's failure ends the work on that interface only.
        }
    }
    for (int i = 0; i < entry_count; ++i)
        if (!entries[static_cast<std::size_t>(i)].path.empty())
            read_details(i);
}

void ezb::examine(const hid::interface_info& listed) {
    // The listing has the usages and lengths already: what cannot take part is never opened.
    if (!takes_part(listed))
        return;
    auto dev = bus_.open(listed.path, hid::access::read_write);
    if (!dev)
        return;
    const hid::interface_info& info = dev->info();
    if (!takes_part(info))
        return;
    char text[40];
    std::snprintf(text, sizeof text, " VID/PID: %04X / %04X", info.vendor_id, info.product_id);
    entries[static_cast<std::size_t>(entry_count)].vid_pid_text = text;
    identify(*dev, info);
}

void ezb::identify(hid::device& dev, const hid::interface_info& info) {
    std::vector<std::uint8_t> reply(std::max<std::size_t>(reply_buffer, info.input_length), 0);
    const std::span<std::uint8_t> read_span(reply.data(),
                                            static_cast<std::size_t>(info.input_length));

    // Up to `reads` reads, re-sending `retry` after each one still pending at its wait's end.
    auto probe = [&](const std::vector<std::uint8_t>& retry, int reads, auto preset) {
        timing_.sleep_ms(1);
        for (int n = 1;; ++n) {
            preset();
            const hid::io_result r = dev.read_report(read_span);
            if (r.kind != hid::outcome::incomplete || n == reads)
                return;
            dev.write_report(retry);
            timing_.sleep_ms(1);
        }
    };
    auto send = [&](std::initializer_list<std::uint8_t> head) {
        const auto request = request_of(info.output_length, head);
        dev.discard_input();
        dev.write_report(request);
        return request;
    };
    auto take = [&](int kind, std::string model) {
        ezb_entry& e = entries[static_cast<std::size_t>(entry_count)];
        e.path = info.path;
        e.kind = kind;
        e.report_length = info.output_length;
        e.model = std::move(model);
        e.product = dev.product_string();
        ++entry_count;
    };
    const auto nothing = [] {};
    const auto mark_byte_1 = [&] { reply[1] = 0x02; };

    const auto ask_signature = send({0x02, 0x9A});
    if (info.input_length > 6 && info.vendor_id == 0xFFC0 &&
        ((info.product_id & 0xFF) == 0x1E || (info.product_id & 0xFF) == 0x1F))
        probe(ask_signature, 12, nothing);
    const std::string signature = latin1_text(&reply[2], 4);
    if (signature == "ORV" || signature == "KOLV") {
        take(ezb_kind::gaming_mouse, signature);
        return;
    }
    if (info.usage == 0x01 && info.usage_page == 0xFF13) {
        send({0x01, 0x00, 0x00});
        if (info.input_length > 6)
            probe(request_of(info.output_length, {0x01, 0x12}), 12, mark_byte_1);
        if (reply[1] == 0x12)
            take(ezb_kind::firmware_upgrade, latin1_text(&reply[2], 6));
        return;
    }
    if (info.usage == 0x01 && info.usage_page == 0xFF22) {
        send({0x00, 0x00, 0x00});
        if (info.input_length > 7)
            probe(request_of(info.output_length, {}), 7, [&] { reply[0] = reply[1] = 0x02; });
        if (reply[0] == 0 && reply[1] == 0) {
            take(ezb_kind::receiver_584k, "Veth 584K");
            entries[static_cast<std::size_t>(entry_count - 1)].info_b = reply[12];
        }
        return;
    }
    send({0x01, 0x00, 0x00});
    if (info.input_length == 8)
        probe(request_of(info.output_length, {0x01, 0x00}), 12, mark_byte_1);
    if (reply[1] == 0x01 || reply[1] == 0x31)
        take(ezb_kind::wireless_set, latin1_text(&reply[2], 6));
}

void ezb::read_details(int i) {
    ezb_entry& e = entries[static_cast<std::size_t>(i)];
    std::vector<std::uint8_t> reply(std::max<std::size_t>(reply_buffer, e.report_length), 0);
    if (e.kind == ezb_kind::gaming_mouse) {
        reply[0] = 0x02;
        reply[1] = 0x9A;
        command(i, 0x9A, 0x01, reply.data());
        if (reply[1] == 0x12) {
            e.info_a = reply[2];
            e.info_b = reply[3];
            e.info_c = reply[4];
            e.info_d = reply[5];
            e.info_e = reply[6];
        }
    } else if (e.kind == ezb_kind::wireless_set) {
        auto request = request_of(e.report_length, {0x01, 0x01});
        request.resize(std::max<std::size_t>(request.size(), 9));
        transact(i, request.data(), reply.data());
        e.info_a = reply[2] + 256 * reply[3];
        e.info_b = reply[4] + 256 * reply[5];
    }
}

int ezb::exchange(int i, const std::vector<std::uint8_t>& request, std::uint8_t* reply) {
    ezb_entry& e = entries[static_cast<std::size_t>(i)];
    auto dev = bus_.open(e.path, hid::access::read_write);
    if (!dev)
        return 0;
    const std::span<std::uint8_t> buffer(reply, static_cast<std::size_t>(e.report_length));
    int last = 0;
    dev->discard_input();
    dev->write_report(request);
    for (int reads = 1;; ++reads) {
        const hid::io_result r = dev->read_report(buffer);
        last = r.bytes;
        if (r.kind == hid::outcome::incomplete) {
            reply[1] = 0;
            if (reads == command_reads)
                break;
            dev->write_report(request);
            continue;
        }
        if (r.kind == hid::outcome::not_connected)
            e.path.clear();
        break;
    }
    return last;
}

ezb::sent ezb::send_once(int entry, const std::vector<std::uint8_t>& request, std::uint8_t* reply) {
    if (entry < 0 || entry >= entry_count)
        return sent::not_sent;
    ezb_entry& e = entries[static_cast<std::size_t>(entry)];
    auto dev = bus_.open(e.path, hid::access::read_write);
    if (!dev)
        return sent::not_sent;
    dev->discard_input();
    if (!dev->write_report(request).ok())
        return sent::not_sent;
    const std::span<std::uint8_t> buffer(reply, static_cast<std::size_t>(e.report_length));
    for (int reads = 1; reads <= command_reads; ++reads) {
        const hid::io_result r = dev->read_report(buffer);
        if (r.ok())
            return sent::answered;
        if (r.kind != hid::outcome::incomplete) {
            if (r.kind == hid::outcome::not_connected)
                e.path.clear();
            break;
        }
    }
    return sent::unanswered;
}

int ezb::command(int entry, std::uint8_t code, std::uint8_t param, std::uint8_t* reply) {
    if (entry < 0 || entry >= entry_count)
        return 0;
    const ezb_entry& e = entries[static_cast<std::size_t>(entry)];
    const std::uint8_t id =
        e.kind == ezb_kind::firmware_upgrade ? 1 : static_cast<std::uint8_t>(e.kind);
    return exchange(entry, request_of(e.report_length, {id, code, param}), reply);
}

int ezb::transact(int entry, std::uint8_t* request, std::uint8_t* reply) {
    if (entry < 0 || entry >= entry_count)
        return 0;
    const ezb_entry& e = entries[static_cast<std::size_t>(entry)];
    std::vector<std::uint8_t> bytes(request, request + e.report_length);
    if (e.kind == ezb_kind::firmware_upgrade && bytes.size() > 8) {
        request[8] = request[3] ^ request[4] ^ request[5] ^ request[6] ^ request[7];
        bytes[8] = request[8];
    }
    return exchange(entry, bytes, reply);
}
