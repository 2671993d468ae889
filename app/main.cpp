// testap: a bench test for mice and keyboards.
#include "app/command_line.h"
#include "app/list_devices.h"
#include "app/quor_app.h"
#include "app/startup_trace.h"
#include "features/device_pages.h"
#include "hid/ezb.h"
#include "hid/gm_rx_lib.h"
#include "hid/gmlib.h"
#include "platform/linux/evdev_source.h"
#include "platform/linux/hidraw_bus.h"
#include "platform/linux/quit_signals.h"
#include "platform/system.h"

#include <cstdio>
#include <string>

namespace {

constexpr char help_text[] =
    "Usage: testap [--replay FILE [--speed X | --fast]] [--list-devices] [--help]\n"
    "              [--version]\n"
    "       testap --analyze FILE|/dev/input/eventN [--seconds S] [--json]\n"
    "              [--plot OUT.png]\n"
    "       testap --results-export FILE.csv [--since YYYY-MM-DD]\n"
    "       testap --results-summary [--since YYYY-MM-DD]\n"
    "\n"
    "A bench test for mice and keyboards. It opens one full-screen window with the\n"
    "button lamps, wheel ball, movement totals, pointer track and report rate of the\n"
    "mouse under test, and a picture of the keyboard under test read from\n"
    "keyboard.ini beside the program. Quit with the Quit button or Alt+F4.\n"
    "\n"
    "  --replay FILE  run from an evemu recording (evemu-record text) instead of\n"
    "                 the input devices, in real time\n"
    "  --speed X      replay X times as fast as recorded (0.1 to 1000)\n"
    "  --fast         replay as fast as the program can take the packets\n"
    "  --list-devices print one line per device of the maker that is attached, as\n"
    "                 the device list of the window shows them, and exit. Note:\n"
    "                 identifying a wired mouse writes an identity into its\n"
    "                 EEPROM when it has none (the window's device list does too)\n"
    "  --analyze SRC  report timing and switch faults of an evemu recording (read\n"
    "                 as fast as it can be) or of a live input node (recorded for\n"
    "                 --seconds, default 10): report rate, median, 1st/99th\n"
    "                 percentile and jitter of the intervals, longest gap, lost\n"
    "                 reports, chatter per button and key, wheel bounce. --json\n"
    "                 prints one JSON object, --plot writes the interval plot.\n"
    "                 Exit code 0: no fault; 3: faults found; 1: bad input\n"
    "  --results URL  send each unit's record to the line's PostgreSQL server too\n"
    "                 (postgresql://host/db; keep the password in ~/.pgpass).\n"
    "                 Records always go to the station's SQLite file first and\n"
    "                 wait there while the server cannot be reached\n"
    "  --results-export FILE.csv\n"
    "                 write the station's unit records as CSV (- for standard\n"
    "                 output), from --since the given day on\n"
    "  --results-summary\n"
    "                 print units tested, passed and failed per day and the most\n"
    "                 frequent reasons units failed\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "The program reads the mice and keyboards under /dev/input. As an ordinary user\n"
    "it needs the project's udev rule (see the README) or membership of the 'input'\n"
    "group.\n";

} // namespace

// Prints the identification lines of the attached devices; 1 when no HID device can be read.
int list_devices() {
    platform::hidraw_bus bus;
    const platform::hidraw_bus::listing listed = bus.list();
    const platform::hidraw_bus::access_report reach = bus.check_access();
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
    if (const auto done = parse_command_line(argc, argv, line, help_text, TESTAP_VERSION))
        return *done;
    if (const auto done = run_without_window(line, list_devices, platform::read_input_node))
        return *done;

    // The process-lifetime objects, in their order; they are destroyed in reverse. The quit
    // signals come first, so that no thread started after them takes a signal itself.
    platform::quit_signals signals;
    CQuorApp app;
    ui_mgr ui; // starts the refresh thread at once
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
