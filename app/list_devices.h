// `testap --list-devices`: one line per attached device of the maker, as the window's device
// list shows them, on standard output.
#pragma once

#include "hid/hid_bus.h"

#include <cstddef>

// Finds the maker's devices on the bus and prints their lines; says on standard error when none
// of the `interfaces` HID interfaces seen is a device of the maker. Returns the exit code, 0.
int print_device_lines(hid::bus& bus, std::size_t interfaces);
