// The HID bus on Linux: hidraw nodes found with libudev, each node's report descriptor split
// into top-level collections, one interface per collection, as Windows presents them.
//
// Paths look like "/dev/hidraw3|vid_1d57&pid_fa60&mi_00&col02": the node, then the USB
// identity and interface number (so "mi_00" keeps its meaning) and the collection.
#pragma once

#include "hid/hid_bus.h"

#include <string>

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

// The node and collection index of a path made by hidraw_bus; false for other text.
bool split_hidraw_path(const std::string& path, std::string& node, int& collection);

} // namespace platform
