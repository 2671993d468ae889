// The run of the main window, the same on every system and in the input benchmark. The
// station's settings are read first, the results side is built from them and handed to the
// window, the window runs until it is closed, and the unit in progress is recorded before the
// input sources stop.
#pragma once

#include "app/quor_dlg.h"
#include "platform/event_window.h"
#include "platform/system.h"
#include "platform/tone_output.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct window_run {
    platform::event_window& window;
    ui_mgr& ui;
    key_table& keys;
    std::string& exe_dir;
    // Filled in by the system's main: the screen, the language, the input and how its packets
    // reach the window, the devices and the listener. The station and the records are the
    // run's.
    CQuorDlg::environment env;
    std::string results_server; // --results
    // Stopped, in this order, once the unit in progress is recorded: the input source, the
    // HID listeners.
    std::vector<std::function<void()>> stop_sources;
    // Opens the station's sound output for the verdicts (null with the reason without one).
    std::function<std::unique_ptr<platform::tone_output>(std::string& error)> open_sound;
    // --serial, --operator, --work-order; the badges' prefixes come from the station.
    identity_settings identity{};
};

// The tone of a verdict: a short high one for PASS, a long low one for a unit that failed or
// could not be judged; none for a unit the program's end cut short.
void sound_verdict(platform::tone_output& out, unit_outcome outcome);

// What ends a run from outside the window.
class run_control {
  public:
    // Any thread: the run ends as the Quit button ends it.
    virtual void quit() = 0;
    // On the UI thread, when the process may end as soon as the call returns (the session
    // ends): the unit in progress is recorded and the sources stop before it returns.
    virtual void finish_now() = 0;

  protected:
    ~run_control() = default;
};

// Runs the window until it is closed and gives the exit code. `on_running` is called with the
// run's control once the window is up, and with nullptr when the window no longer runs.
int run_main_window(window_run& run, const std::function<void(run_control*)>& on_running = {});

// The one copy that tests devices on this display: its claim, or null after telling the user
// through `message_box` (the system's, which says it on standard error too) that another copy
// runs there and this one does not.
// A replay takes no device's reports and needs no claim.
std::unique_ptr<platform::display_claim>
claim_display_for_devices(const std::function<void(const std::string&)>& message_box);
