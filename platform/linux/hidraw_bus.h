// The HID bus on Linux: hidraw nodes found with libudev, each node's report descriptor split
// into top-level collections, one interface per collection, as Windows presents them.
//
// Paths look like "/dev/hidraw3|vid_1d57&pid_fa60&mi_00&col02": the node, then the USB
// identity and interface number (so "mi_00" keeps its meaning) and the collection.
#pragma once

#include "hid/hid_bus.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

class hidraw_bus final : public hid::bus {
  public:
    std::vector<hid::interface_info> enumerate() override;
    std::unique_ptr<hid::device> open(const std::string& path, hid::access mode) override;

    // What the last enumeration could not read, for the operator.
    const std::vector<std::string>& problems() const { return problems_; }

  private:
    std::vector<std::string> problems_;
};

// What a device needs to know of its node beyond the interface.
struct hidraw_node {
    bool numbered = false;                // reports start with their ID byte
    std::vector<std::uint8_t> report_ids; // of this interface's collection
    int usb_bus = -1, usb_address = -1;   // for indexed strings
    std::string product;
};

// A device over an open descriptor (a hidraw node, or a pipe in tests); it owns `fd`.
std::unique_ptr<hid::device> make_hidraw_device(int fd, hid::interface_info info, hidraw_node node);

// hidraw gives a report with its ID byte first only when the device numbers its reports; the
// program's convention always puts the ID (0 when unnumbered) in byte 0.
std::uint8_t report_id_of(std::span<const std::uint8_t> raw, bool numbered);
std::vector<std::uint8_t> framed_report(std::span<const std::uint8_t> raw, bool numbered);

// The node and collection index of a path made by hidraw_bus; false for other text.
bool split_hidraw_path(const std::string& path, std::string& node, int& collection);

} // namespace platform
