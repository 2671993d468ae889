// testap: a bench test for mice and keyboards.
#include "app/quor_app.h"
#include "hid/ezb.h"
#include "hid/gm_rx_lib.h"
#include "hid/gmlib.h"
#include "platform/hidraw_bus.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void print_help() {
    std::printf("Usage: testap [--replay FILE] [--help] [--version]\n"
                "\n"
                "A bench test for mice and keyboards. It opens one full-screen window with the\n"
                "button lamps, wheel ball, movement totals, pointer track and report rate of the\n"
                "mouse under test, and a picture of the keyboard under test read from\n"
                "keyboard.ini beside the program. Quit with the Quit button or Alt+F4.\n"
                "\n"
                "  --replay FILE  run from an evemu recording (evemu-record text) instead of\n"
                "                 the input devices, in real time\n"
                "  --help         show this text\n"
                "  --version      show the version\n"
                "\n"
                "The program reads the mice and keyboards under /dev/input. As an ordinary user\n"
                "it needs the project's udev rule (see the README) or membership of the 'input'\n"
                "group.\n");
}

} // namespace

int main(int argc, char** argv) {
    run_options opts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replay") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "testap: --replay needs a recording file\n");
                return 2;
            }
            opts.replay_path = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            print_help();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("testap %s\n", TESTAP_VERSION);
            return 0;
        }
        std::fprintf(stderr, "testap: unknown option '%s' (see testap --help)\n", argv[i]);
        return 2;
    }

    // The process-lifetime objects, in their order; they are destroyed in reverse.
    CQuorApp app;
    ui_mgr ui; // starts the refresh thread at once
    platform::hidraw_bus hid_bus;
    hid::system_timing timing;
    gmlib wired_mice(hid_bus, timing); // each device-access object scans once
    gm_rx_lib receivers(hid_bus, timing);
    ezb report_devices(hid_bus, timing);
    key_table keys;
    std::string exe_dir;
    return app.InitInstance(ui, keys, exe_dir, opts);
}
