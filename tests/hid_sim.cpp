/*
 * Simulated HID devices behind the hid interface, for running device code without hardware.
 * bus::open finds a model by its path and returns a handle, which checks for unplugging and short
 * feature buffers before it passes a transfer on. A feature device works in two steps: set_feature
 * records the request and lets the model's answer fill in a reply, and later get_feature calls
 * hand that reply out, subject to the faults switched on. The bus and its handles share each
 * model, so its state outlasts a handle and can change while one is open.
 */
#include "hid_sim.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace sim {

namespace {

// Holds the bus by reference and counts its closing there, so the bus must outlive every handle it
// gave out.
class handle final : public hid::device {
  public:
    handle(std::shared_ptr<model> m, bus& b) : model_(std::move(m)), bus_(b) {}
    ~handle() override { ++bus_.closes; }

    const hid::interface_info& info() const override { return model_->info; }
    hid::io_result write_report(std::span<const std::uint8_t> data) override {
        if (model_->unplugged)
            return {0, hid::outcome::not_connected};
        return model_->write(data);
    }
    hid::io_result read_report(std::span<std::uint8_t> buffer) override {
        if (model_->unplugged)
            return {0, hid::outcome::not_connected};
        // Queued reports go out first, oldest first, before the model is asked. Each is removed
        // whole, so what does not fit the buffer is lost.
        if (!model_->queued.empty()) {
            const std::vector<std::uint8_t> stale = model_->queued.front();
            model_->queued.pop_front();
            const std::size_t n = std::min(stale.size(), buffer.size());
            std::copy_n(stale.begin(), n, buffer.begin());
            return {static_cast<int>(n), hid::outcome::completed};
        }
        return model_->read(buffer);
    }
    void discard_input() override {
        model_->discarded += static_cast<int>(model_->queued.size());
        model_->queued.clear();
    }
    hid::io_result get_feature(std::span<std::uint8_t> buffer) override {
        if (model_->unplugged)
            return {0, hid::outcome::not_connected, "unplugged"};
        // The model gets a bare pointer and fills nine bytes, so a shorter buffer has to be
        // refused before the call.
        if (buffer.size() < 9 || !model_->get_feature(buffer.data()))
            return {0, hid::outcome::failed, "the simulated device refused the feature read"};
        return {static_cast<int>(buffer.size()), hid::outcome::completed};
    }
    hid::io_result set_feature(std::span<const std::uint8_t> data) override {
        if (model_->unplugged)
            return {0, hid::outcome::not_connected, "unplugged"};
        if (data.size() < 9 || !model_->set_feature(data.data()))
            return {0, hid::outcome::failed, "the simulated device refused the feature write"};
        return {static_cast<int>(data.size()), hid::outcome::completed};
    }
    hid::io_result indexed_string(int index, std::span<std::uint8_t> buffer) override {
        const auto it = model_->strings.find(index);
        if (model_->unplugged)
            return {0, hid::outcome::not_connected, "unplugged"};
        if (it == model_->strings.end())
            return {0, hid::outcome::failed, "no string " + std::to_string(index)};
        std::copy_n(it->second.begin(), std::min(it->second.size(), buffer.size()), buffer.begin());
        return {static_cast<int>(buffer.size()), hid::outcome::completed};
    }
    std::string product_string() override { return model_->unplugged ? "" : model_->product; }

  private:
    std::shared_ptr<model> model_;
    bus& bus_;
};

} // namespace

// The order of the checks decides which fault wins: held, busy, idle, late, garbage, then the real
// reply. Reading does not use the reply up, so it can be read again until the next request
// replaces it.
bool feature_model::get_feature(std::uint8_t* frame) {
    while (hold_answers && !hold_answers->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::memset(frame, 0, 9);
    if (busy_forever || busy_reads > 0) {
        if (busy_reads > 0)
            --busy_reads;
        frame[1] = 0x80;
        return true;
    }
    if (!has_reply_ || never_answer)
        return true; // idle: neither busy nor ready
    // With late_reads at 2, two reads after a request return a zeroed frame and the third returns
    // the reply.
    if (wait_ > 0) {
        --wait_;
        return true;
    }
    if (garbage) {
        for (int i = 1; i < 9; ++i)
            frame[i] = static_cast<std::uint8_t>(0x5A ^ (i * 37));
        // Clears the top two bits, so the busy bit 0x80 is never set in garbage: byte 1 is 0x5A ^
        // 37 = 0x7F and becomes 0x3F.
        frame[1] &= 0x3F;
        return true;
    }
    std::memcpy(frame, reply_, 9);
    return true;
}

bool feature_model::set_feature(const std::uint8_t* frame) {
    if (busy_forever)
        return false;
    // A refused request is not recorded, so the count stands still and every later one fails too:
    // with 3, two are accepted.
    if (writes_fail_from > 0 && static_cast<int>(requests.size()) + 1 >= writes_fail_from)
        return false;
    requests.emplace_back(frame, frame + 9);
    // The request that reaches the count is still accepted, but reads after it see only busy and
    // further writes are refused.
    if (static_cast<int>(requests.size()) == busy_after_requests)
        busy_forever = true;
    std::uint8_t fresh[9] = {};
    // The reply's first byte repeats the low six bits of the command under the ready flags; answer
    // adds the data after it.
    fresh[1] = static_cast<std::uint8_t>(ready_flags | (frame[1] & 0x3F));
    answer(frame, fresh);
    // A lagging device returns the answer to the request before this one, so the previous reply
    // must be copied out before the next line overwrites it.
    std::memcpy(reply_, replies_lag ? previous_reply_ : fresh, 9);
    std::memcpy(previous_reply_, fresh, 9);
    has_reply_ = true;
    wait_ = late_reads;
    return true;
}

wired_mouse::wired_mouse(std::string path, int size, int identity)
    : eeprom(static_cast<std::size_t>(size), 0xFF) {
    info.path = std::move(path);
    info.feature_length = 9;
    info.usage_page = 0x0001;
    info.usage = 0x0002;
    info.vendor_id = 0x1D57;
    info.product_id = 0xFA60;
    product = "Wired Gaming Mouse";
    strings[120] = {0x47, 0x34, 0x21, 0x07, 0x05, 0x06};
    strings[200] = utf16_bytes("200");
    // The identity is stored low byte first, four bytes from the end: 0x1234 gives 0x34, 0x12. A
    // negative one leaves the memory all 0xFF.
    if (identity >= 0) {
        eeprom[eeprom.size() - 4] = static_cast<std::uint8_t>(identity & 0xFF);
        eeprom[eeprom.size() - 3] = static_cast<std::uint8_t>(identity >> 8);
        eeprom[eeprom.size() - 2] = 0x12;
    }
}

void wired_mouse::answer(const std::uint8_t* request, std::uint8_t* reply) {
    if (request[1] != 0x02)
        return;
    // Addresses repeat with the EEPROM's size.
    const std::size_t n = eeprom.size();
    // The low address byte comes first. In a 128-byte EEPROM, address 133 lands on 5.
    const std::size_t address = (request[3] | (request[4] << 8)) % n;
    switch (request[2]) {
    case 0x00:
        for (int i = 0; i < 3; ++i)
            reply[2 + i] = eeprom[(address + i) % n];
        break;
    case 0x01:
        // A forgetful device still answers and counts the write, so only reading the address back
        // shows that nothing was stored.
        if (!forgets_writes)
            eeprom[address] = request[6];
        ++eeprom_writes;
        break;
    case 0x02:
        if (!forgets_writes) {
            eeprom[address] = request[6];
            eeprom[(address + 1) % n] = request[7];
        }
        ++eeprom_writes;
        break;
    default:
        break;
    }
}

receiver::receiver(std::string path) {
    info.path = std::move(path);
    info.feature_length = 9;
    info.usage_page = 0xFF00;
    info.usage = 0x0001;
    info.vendor_id = 0x1D57;
    info.product_id = 0xFA61;
    product = "2.4G Receiver";
    strings[199] = {'K', 'R', '-', '4', 0x04, 0x05, 0, 0, 0x17, 0x09};
}

// Any other command gets a reply with only its first byte set.
void receiver::answer(const std::uint8_t* request, std::uint8_t* reply) {
    if (request[1] == 0x03) {
        reply[2] = channel;
        std::memcpy(reply + 3, address, 5);
    } else if (request[1] == 0x07) {
        pairings.push_back(request[2]);
    }
}

hid::io_result report_device::read(std::span<std::uint8_t> buffer) {
    ++reads;
    // Every read counts, even one that comes before a write. With answer_after_reads at 2 the
    // first two time out, and later ones answer the latest write.
    if (reads <= answer_after_reads || writes.empty() || !respond)
        return {0, hid::outcome::incomplete};
    const auto reply = respond(writes.back());
    if (reply.empty())
        return {0, hid::outcome::incomplete};
    const std::size_t n = std::min(reply.size(), buffer.size());
    std::copy_n(reply.begin(), n, buffer.begin());
    return {static_cast<int>(n), hid::outcome::completed};
}

// Low byte first, which is right for ASCII only: "200" becomes 32 00 30 00 30 00 in hex.
std::vector<std::uint8_t> utf16_bytes(const std::string& ascii) {
    std::vector<std::uint8_t> out;
    for (char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// Bystanders for a search to pass over: their feature length is 8 or 0, never the 9 of the mouse
// and receiver here. Mouse and keyboard usages alternate.
void bus::add_ordinary(int n) {
    for (int i = 0; i < n; ++i) {
        auto m = std::make_shared<model>();
        m->info.path = "/dev/hidraw" + std::to_string(100 + i) + "|vid_046d&pid_c0" +
                       std::to_string(10 + i) + "&mi_0" + std::to_string(i % 2);
        m->info.usage_page = 0x0001;
        m->info.usage = i % 2 ? 0x0006 : 0x0002;
        m->info.input_length = 8;
        m->info.output_length = i % 2 ? 2 : 0;
        m->info.feature_length = i % 3 == 0 ? 8 : 0;
        m->strings[120] = utf16_bytes("Ordinary");
        devices.push_back(m);
    }
}

hid::enumeration bus::enumerate() {
    ++enumerations;
    hid::enumeration out;
    for (const auto& m : devices)
        if (!m->unplugged)
            out.interfaces.push_back(m->info);
    return out;
}

hid::opened bus::open(const std::string& path, hid::access) {
    for (const auto& m : devices) {
        if (m->info.path != path)
            continue;
        if (m->unplugged)
            return {hid::outcome::not_connected, path + ": unplugged"};
        // The open that reaches the count still succeeds, but its handle finds the device gone at
        // the first transfer. Opens refused as unplugged are not counted.
        if (++m->opens == m->unplug_after_opens)
            m->unplugged = true;
        ++opens;
        return std::unique_ptr<hid::device>(std::make_unique<handle>(m, *this));
    }
    return {hid::outcome::not_connected, path + ": no such interface"};
}

} // namespace sim
