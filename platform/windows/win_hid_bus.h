// HID on Windows: the HID class driver's interfaces found through SetupAPI, their reports
// through HID.DLL and overlapped file I/O with the protocol's waits.
//
// Implements: enumeration, feature and output reports, no_access for an interface the system
// keeps (mice and keyboards are opened for their attributes only).
// Does not: an access check ahead of use (Windows needs no rule: what cannot be opened says so
// when it is); arrivals (hid_arrivals posts them).
#pragma once

#include "hid/hid_bus.h"

namespace platform {

class win_hid_bus final : public hid::bus {
  public:
    // The present HID interfaces by their device paths (the "\\?\hid#vid_..&pid_..&mi_..&col.."
    // form), with the lengths and report IDs of their top-level collection.
    hid::enumeration enumerate() override;
    hid::opened open(const std::string& path, hid::access mode) override;
};

} // namespace platform
