// libFuzzer target: the maker's device code against one device whose every answer (feature
// frames, input reports, strings, its lengths and usages) comes from the fuzzer: the scans,
// identification, the device lines and the vendor report decoding. Nothing may read or write
// out of bounds, and nothing may wait: the clock only counts.
#include "features/maker/device_lines.h"
#include "features/maker/maker_reports.h"

#include <algorithm>
#include <cstring>

namespace {

// The fuzzer's bytes, handed out in order; zeros once they run out.
class byte_stream {
  public:
    byte_stream(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    std::uint8_t next() { return at_ < n_ ? d_[at_++] : 0; }
    void fill(std::span<std::uint8_t> out) {
        for (auto& b : out)
            b = next();
    }

  private:
    const std::uint8_t* d_;
    std::size_t n_, at_ = 0;
};

class fuzz_device final : public hid::device {
  public:
    fuzz_device(hid::interface_info info, byte_stream& s) : info_(std::move(info)), s_(s) {}
    const hid::interface_info& info() const override { return info_; }
    hid::io_result write_report(std::span<const std::uint8_t> data) override {
        return {static_cast<int>(data.size()), hid::outcome::completed};
    }
    void discard_input() override {}
    hid::io_result read_report(std::span<std::uint8_t> buffer) override {
        if (s_.next() % 4 == 0)
            return {0, hid::outcome::incomplete};
        const std::size_t n = std::min<std::size_t>(buffer.size(), s_.next());
        s_.fill(buffer.first(n));
        return {static_cast<int>(n), hid::outcome::completed};
    }
    hid::io_result get_feature(std::span<std::uint8_t> buffer) override {
        s_.fill(buffer);
        if (s_.next() % 8 == 0)
            return {0, hid::outcome::failed, "refused"};
        return {static_cast<int>(buffer.size()), hid::outcome::completed};
    }
    hid::io_result set_feature(std::span<const std::uint8_t> data) override {
        return {static_cast<int>(data.size()), hid::outcome::completed};
    }
    hid::io_result indexed_string(int, std::span<std::uint8_t> buffer) override {
        s_.fill(buffer.first(std::min<std::size_t>(buffer.size(), s_.next())));
        return {static_cast<int>(buffer.size()), hid::outcome::completed};
    }
    std::string product_string() override { return "fuzz"; }

  private:
    hid::interface_info info_;
    byte_stream& s_;
};

class fuzz_bus final : public hid::bus {
  public:
    explicit fuzz_bus(byte_stream& s) : s_(s) {
        info_.path = "/dev/hidraw0|vid_ffc0&pid_001e&mi_00&col01";
        info_.usage_page = static_cast<std::uint16_t>(0xFF00 | s.next());
        info_.usage = s.next() % 2 ? 1 : 0x80;
        info_.input_length = s.next();
        info_.output_length = s.next();
        info_.feature_length = s.next() % 2 ? 9 : s.next();
        info_.vendor_id = 0xFFC0;
        info_.product_id = static_cast<std::uint16_t>(0x1E + s.next() % 2);
        info_.input_ids = {0, 1, 4, 5};
    }
    hid::enumeration enumerate() override { return {{info_}, {}}; }
    hid::opened open(const std::string& path, hid::access) override {
        if (path != info_.path)
            return {hid::outcome::not_connected, "gone"};
        return std::unique_ptr<hid::device>(std::make_unique<fuzz_device>(info_, s_));
    }

  private:
    byte_stream& s_;
    hid::interface_info info_;
};

class counting_clock final : public hid::timing {
  public:
    void sleep_ms(int ms) override { now_ += static_cast<std::uint32_t>(ms); }
    std::uint32_t tick_ms() override { return now_; }

  private:
    std::uint32_t now_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tilt_of_vendor_report({data, size});
    notice_of_vendor_report({data, size});
    byte_stream stream(data, size);
    fuzz_bus bus(stream);
    counting_clock clock;
    gmlib wired(bus, clock);
    gm_rx_lib receivers(bus, clock);
    ezb reports(bus, clock);
    device_access access{wired, receivers, reports};
    read_device_lines(access);
    return 0;
}
