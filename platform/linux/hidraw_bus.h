// The HID bus on Linux: hidraw nodes found in sysfs, each node's report descriptor split into
// top-level collections, one interface per collection, as Windows presents them.
//
// Implements: enumeration, feature and output reports, the access check that names the nodes
// the user cannot open (the udev rule to install), and a check on open that a path still names
// its device.
// Does not: arrivals (hidraw_listener posts them); read input reports (the listener does).
//
// Paths look like "/dev/hidraw3|vid_1d57&pid_fa60&mi_00&col02": the node, the identity, the
// interface number in hex (only for an interface of a USB device with more than one, as on
// Windows, so that "mi_00" keeps its meaning) and the collection. Opening a path checks that
// the node still belongs to that device: a node number freed and taken by another device
// never receives what was meant for the first.
#pragma once

#include "hid/hid_bus.h"
#include "hid/report_descriptor.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

inline constexpr unsigned bus_usb = 0x03;

// What sysfs says of one hidraw node; read without opening the node, so it needs no rights.
struct hidraw_node_facts {
    std::string node; // /dev/hidrawN
    unsigned bus_type = 0;
    std::uint16_t vendor_id = 0, product_id = 0;
    // From the USB ancestors, and only for a device on USB: a Bluetooth device sits below its
    // adapter's USB interface, whose identity is not its own.
    int interface_number = -1;
    int usb_interfaces = 0;
    int usb_bus = -1, usb_address = -1;
    std::string product; // the USB product string, else HID_NAME
    hid::descriptor_caps caps;
};

// The parts of a path made by hidraw_bus.
struct hidraw_path {
    std::string node;
    std::uint16_t vendor_id = 0, product_id = 0;
    int interface_number = -1; // -1: the path carries no "mi_"
    int collection = 0;        // from 0
};
bool parse_hidraw_path(const std::string& path, hidraw_path& out);
std::string make_hidraw_path(const hidraw_node_facts& n, int collection);
// The node and collection index of a path made by hidraw_bus; false for other text.
bool split_hidraw_path(const std::string& path, std::string& node, int& collection);

class usb_strings;
// The nodes whose last write never finished, shared by the bus and the devices it opens: a
// node keeps at most one writer stuck in the kernel, and later writes to it fail at once.
class stuck_writes;

class hidraw_bus final : public hid::bus {
  public:
    // Where the device tree and the nodes are; tests point them at a tree of their own.
    explicit hidraw_bus(std::string sysfs = "/sys", std::string devfs = "/dev");
    ~hidraw_bus() override;

    struct listing {
        std::vector<hid::interface_info> interfaces;
        std::vector<std::string> problems; // nodes that could not be read, and why
        std::string error;                 // the nodes could not be listed at all
    };
    // Any thread; keeps nothing between calls.
    listing list() const;
    hid::enumeration enumerate() override;
    hid::opened open(const std::string& path, hid::access mode) override;

    // Whether the program can reach the nodes: each hidraw node opened once (and closed), and
    // for USB devices the usbfs node that indexed strings need.
    struct access_report {
        int nodes = 0, readable = 0;
        std::vector<std::string> problems; // one line each, with the fix
    };
    access_report check_access() const;

    // The facts of one node by its name ("hidraw3"); false when sysfs has no usable node.
    bool read_node(const std::string& name, hidraw_node_facts& out, std::string& problem) const;

  private:
    // The hidraw nodes sysfs lists, in name order.
    // The node names; `error` (when given) says why the folder of nodes could not be read.
    std::vector<std::string> node_names(std::string* error = nullptr) const;

    std::string sysfs_, devfs_;
    std::shared_ptr<usb_strings> usb_;
    std::shared_ptr<stuck_writes> stuck_;
};

// What a device needs to know of its node beyond the interface.
struct hidraw_node {
    bool numbered = false;                // reports start with their ID byte
    std::vector<std::uint8_t> report_ids; // of this interface's collection
    int usb_bus = -1, usb_address = -1;   // for indexed strings; -1 when not on USB
    std::string product;
    std::shared_ptr<usb_strings> strings;
    std::string path;                    // "/dev/hidraw3": whose stuck writes count
    std::shared_ptr<stuck_writes> stuck; // none: each device on its own
};

// A registry of stuck writes of its own, as each bus has one.
std::shared_ptr<stuck_writes> make_stuck_writes();

// A device over an open descriptor (a hidraw node, or a socket in tests); it owns `fd`. With
// `writes`, a writer thread starts now, so that the wait for a write (8 ms; tests choose) is
// the write's own.
std::unique_ptr<hid::device> make_hidraw_device(
    int fd, hid::interface_info info, hidraw_node node, bool writes = true,
    std::chrono::milliseconds write_wait = std::chrono::milliseconds(hid::write_wait_ms));

// hidraw gives a report with its ID byte first only when the device numbers its reports; the
// program's convention always puts the ID (0 when unnumbered) in byte 0.
std::uint8_t report_id_of(std::span<const std::uint8_t> raw, bool numbered);
std::vector<std::uint8_t> framed_report(std::span<const std::uint8_t> raw, bool numbered);

// The text bytes of a USB string descriptor as received (`got` bytes): false, with the reason,
// for a descriptor whose length byte is below 2, odd, or whose type is not a string.
bool string_descriptor_text(std::span<const std::uint8_t> received, std::span<std::uint8_t> out,
                            std::string& why);

} // namespace platform
