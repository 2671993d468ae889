// testap: a bench test for mice and keyboards.
#include "app/command_line.h"
#include "app/list_devices.h"
#include "app/quor_app.h"
#include "app/startup_trace.h"
#include "app/version.h"
#include "features/maker/device_pages.h"
#include "hid/ezb.h"
#include "hid/gm_rx_lib.h"
#include "hid/gmlib.h"
#include "platform/linux/evdev_source.h"
#include "platform/linux/hidraw_bus.h"
#include "platform/linux/quit_signals.h"
#include "platform/linux/sdl_window.h"
#include "platform/system.h"

#include <cstdio>
#include <string>

namespace {

constexpr char system_note[] =
    "The program reads the mice and keyboards under /dev/input. As an ordinary user it needs "
    "its udev rule (the package installs it; from the source, scripts/install-udev-rule.sh) or "
    "membership of the 'input' group.";

} // namespace

// Prints the identification lines of the attached devices; 1 when no HID device can be read.
int list_devices() {
    platform::hidraw_bus bus;
    const platform::hidraw_bus::listing listed = bus.list();
    const platform::hidraw_bus::access_report reach = bus.check_access();
    if (!listed.error.empty()) {
        std::fprintf(stderr, "testap: the HID devices cannot be listed: %s\n",
                     listed.error.c_str());
        return 1;
    }
    for (const std::string& p : listed.problems)
        std::fprintf(stderr, "testap:   %s\n", p.c_str());
    for (const std::string& p : reach.problems)
        std::fprintf(stderr, "testap:   %s\n", p.c_str());
    if (reach.readable == 0) {
        std::fprintf(stderr, "testap: no HID device can be read (%d hidraw nodes found).\n",
                     reach.nodes);
        std::fprintf(stderr, "testap: plug a device in, or install the udev rule "
                             "(sudo scripts/install-udev-rule.sh) to read /dev/hidraw*.\n");
        return 1;
    }
    return print_device_lines(bus, listed.interfaces.size());
}

int main(int argc, char** argv) {
    startup_trace::from_environment().mark("libraries loaded");
    command_line line;
    if (const auto done = parse_command_line(argc, argv, line, system_note, program_version))
        return *done;
    if (const auto done = run_without_window(line, list_devices, platform::read_input_node))
        return *done;

    platform::prepare_environment_for_sdl();
    // The process-lifetime objects, in their order; they are destroyed in reverse. The quit
    // signals come first, so that no thread started after them takes a signal itself.
    platform::quit_signals signals;
    CQuorApp app;
    ui_mgr ui;
    platform::hidraw_bus hid_bus;
    vendor_listener listener(ui, hid_bus);
    hid::system_timing timing;
    gmlib wired_mice(hid_bus, timing); // each device-access object scans once
    gm_rx_lib receivers(hid_bus, timing);
    ezb report_devices(hid_bus, timing);
    key_table keys;
    std::string exe_dir;
    return app.InitInstance(ui, keys, exe_dir, line.run,
                            {hid_bus, listener, {wired_mice, receivers, report_devices}}, signals);
}
