// HID report descriptors: the top-level collections of a descriptor with the usage page, usage
// and report lengths that the Windows HID parser reports for each (HidP_GetCaps).
//
// A descriptor comes from a device and is untrusted: every item is bounds-checked, and a
// descriptor that breaks the rules is refused with a reason instead of half-read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hid {

struct collection_caps {
    std::uint16_t usage_page = 0;
    std::uint16_t usage = 0;
    // The largest report of each kind in this collection, plus the report ID byte; 0 when the
    // collection has no report of that kind.
    int input_length = 0;
    int output_length = 0;
    int feature_length = 0;
    // The report IDs of the collection's input reports (0 when the device numbers none).
    std::vector<std::uint8_t> input_ids;
    std::vector<std::uint8_t> all_ids;
};

struct descriptor_caps {
    bool ok = false;
    std::string error;     // why the descriptor was refused
    bool numbered = false; // the device puts a report ID in front of every report
    std::vector<collection_caps> collections;
};

descriptor_caps parse_report_descriptor(std::span<const std::uint8_t> bytes);

} // namespace hid
