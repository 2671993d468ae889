// CQuorApp: the process's run. Opens the display, runs the main window modally and tears
// everything down in the right order.
#pragma once

#include "app/command_line.h"
#include "features/keyboard/key_table.h"
#include "features/maker/device_pages.h"
#include "features/maker/vendor_listener.h"
#include "platform/linux/hidraw_bus.h"
#include "platform/linux/quit_signals.h"
#include "widgets/ui_mgr.h"

#include <optional>
#include <string>

// The process-lifetime device objects the window works with.
struct process_devices {
    platform::hidraw_bus& bus;
    vendor_listener& listener;
    device_access access;
};

class CQuorApp {
  public:
    // Returns the process exit code: 0 after a normal run, 1 when no display could be opened
    // or the recording to replay cannot be read.
    // SIGINT and SIGTERM end the run as the Quit button does.
    int InitInstance(ui_mgr& ui, key_table& keys, std::string& exe_dir, const run_options& opts,
                     process_devices devices, platform::quit_signals& signals);
};
