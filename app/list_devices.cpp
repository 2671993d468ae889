/*
 * Builds three device-access objects on the caller's bus for a single reading, then prints the
 * lines collected through them.
 */
#include "app/list_devices.h"

#include "features/maker/device_lines.h"
#include "features/maker/device_pages.h"
#include "hid/ezb.h"
#include "hid/gm_rx_lib.h"
#include "hid/gmlib.h"

#include <cstdio>
#include <string>

int print_device_lines(hid::bus& bus, std::size_t interfaces) {
    hid::system_timing timing;
    gmlib wired(bus, timing);
    gm_rx_lib receivers(bus, timing);
    ezb reports(bus, timing);
    device_access access{wired, receivers, reports};
    const std::vector<device_line> lines = read_device_lines(access);
    for (const device_line& line : lines) {
        std::string text = line.text;
        // "A\r\nB" prints with B indented four spaces under A. The search restarts from the
        // beginning, and ends because each pass removes one CR.
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
            text.replace(at, 2, "\n    ");
        std::printf("%s\n", text.c_str());
    }
    if (lines.empty())
        std::fprintf(stderr, "testap: none of the %zu HID interfaces is a device of the maker.\n",
                     interfaces);
    return 0;
}
