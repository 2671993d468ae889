// `testap --list-devices`: one line per attached device of the maker, as the window's device
// list shows them, on standard output.
#pragma once

#include "features/device_pages.h"

#include <cstddef>

// Prints the lines; says on standard error when none of the `interfaces` HID interfaces seen
// is a device of the maker. Returns the exit code, 0.
int print_device_lines(device_access& access, std::size_t interfaces);
