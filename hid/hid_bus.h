// What the device code needs of the HID layer, whatever the platform: the present HID
// interfaces (one per top-level collection) and, for one open interface, output and input
// reports with their waits, 9-byte feature reports and indexed strings.
//
// Byte 0 of every report buffer is the report ID (0 when the device numbers none), and report
// lengths count that byte. The Linux layer (platform/linux/hidraw_bus) and the simulators of
// the tests implement this.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hid {

struct interface_info {
    std::string path; // opens this interface again; carries "mi_NN" for USB interfaces
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
    int input_length = 0;
    int output_length = 0;
    int feature_length = 0;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    // The report IDs of this collection's input reports; `numbered` when the device sends an
    // ID byte in front of every report.
    std::vector<std::uint8_t> input_ids;
    bool numbered = false;
};

enum class outcome { completed, incomplete, not_connected, no_access, failed };

struct io_result {
    io_result() = default;
    io_result(int n, outcome k, std::string why = {}) : bytes(n), kind(k), error(std::move(why)) {}

    bool ok() const { return kind == outcome::completed; }
    explicit operator bool() const { return ok(); }

    int bytes = 0;
    outcome kind = outcome::failed;
    std::string error; // why, when the kind says it did not complete
};

inline constexpr int write_wait_ms = 8;
inline constexpr int read_wait_ms = 20;

class device {
  public:
    virtual ~device() = default;
    virtual const interface_info& info() const = 0;
    // Output report: waits at most 8 ms; a write still pending then is cancelled and reported
    // incomplete.
    virtual io_result write_report(std::span<const std::uint8_t> data) = 0;
    // Input report of this collection: waits at most 20 ms, as above.
    virtual io_result read_report(std::span<std::uint8_t> buffer) = 0;
    // Drops the input reports already waiting, without waiting for more: before a request,
    // so that an answer to an earlier one is not taken for its answer.
    virtual void discard_input() = 0;
    // 9-byte feature reports, byte 0 the report ID.
    virtual io_result get_feature(std::span<std::uint8_t> buffer) = 0;
    virtual io_result set_feature(std::span<const std::uint8_t> data) = 0;
    // The raw bytes of USB string descriptor `index` (without its 2-byte header), as the
    // device sends them; not completed, with the reason, when there is no such string.
    virtual io_result indexed_string(int index, std::span<std::uint8_t> buffer) = 0;
    virtual std::string product_string() = 0;
};

enum class access { none, read_write };

// An open interface, or why there is none.
struct opened {
    opened() = default;
    opened(std::unique_ptr<device> d) : dev(std::move(d)) {}
    opened(outcome why, std::string text) : kind(why), error(std::move(text)) {}

    explicit operator bool() const { return dev != nullptr; }
    device* operator->() const { return dev.get(); }
    device& operator*() const { return *dev; }

    std::unique_ptr<device> dev;
    outcome kind = outcome::completed; // not_connected, no_access or failed without a device
    std::string error;
};

// The present interfaces, and why the system could not list them when it could not: an empty
// list without an error is no device, never a failure.
struct enumeration {
    std::vector<interface_info> interfaces;
    std::string error;
    bool ok() const { return error.empty(); }
};

class bus {
  public:
    virtual ~bus() = default;
    virtual enumeration enumerate() = 0;
    // The device, or the reason it cannot be opened (gone, taken by another device, no access).
    virtual opened open(const std::string& path, access mode) = 0;
};

// Waits of the device protocols, replaced in tests by a clock they control.
class timing {
  public:
    virtual ~timing() = default;
    virtual void sleep_ms(int ms) = 0;
    virtual std::uint32_t tick_ms() = 0;
};

// The real clock.
class system_timing final : public timing {
  public:
    void sleep_ms(int ms) override;
    std::uint32_t tick_ms() override;
};

} // namespace hid
