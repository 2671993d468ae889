// What the start-up asks of the system it runs on. Everything else about starting the program
// (the command line, the device objects, the window's settings, the run and its end) is written
// once, in CQuorApp; each system's main implements this and nothing more.
#pragma once

#include "app/command_line.h"
#include "app/window_run.h"
#include "hid/hid_bus.h"
#include "platform/event_window.h"
#include "platform/hid_listener.h"
#include "platform/input_source.h"
#include "platform/tone_output.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class startup_system {
  public:
    virtual ~startup_system() = default;

    // For --help: how this system reads the devices.
    virtual const char* system_note() const = 0;
    // --list-devices: prints the attached devices and gives the exit code.
    virtual int list_devices() = 0;
    // Reads one input node for --read-node; empty where the system has none.
    virtual live_node_reader node_reader() const { return {}; }

    // Once a window is asked for, before any thread starts.
    virtual void before_threads() {}
    // The bus the maker's devices are reached through, made by before_threads() at the latest.
    virtual hid::bus& hid_bus() = 0;
    // What keeps the maker's devices out of reach, as far as it is known before the window.
    virtual std::vector<std::string> hid_problems() { return {}; }
    // The mice and keyboards of the machine.
    virtual std::unique_ptr<platform::input_source> live_input() = 0;

    // The window covering the primary screen; null, with what the user is to be told, when
    // there is none. The system may keep it in view (for its notifications) until it goes.
    virtual std::unique_ptr<platform::event_window> open_window(std::string& error) = 0;
    virtual gfx::rect primary_screen() = 0;
    // Says what stops the start-up where the user sees it.
    virtual void say(const std::string& text) = 0;
    // The verdicts' sound output; null with the reason.
    virtual std::unique_ptr<platform::tone_output> open_sound(std::string& why) = 0;
    // Reads the vendor reports and posts the HID interfaces plugged in while the window runs,
    // started; what keeps either from working is added to `problems`.
    virtual std::unique_ptr<platform::hid_listener>
    read_vendor_reports(const platform::input_source::sink& post,
                        std::vector<std::string>& problems) = 0;
    // While the window runs, what ends it from outside (signals, the session's end) reaches
    // `control`; called with null when it no longer runs.
    virtual void follow_run(run_control* control) = 0;
};
