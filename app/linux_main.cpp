// testap: the bench test on Linux, over the Linux backend: an SDL window, Cairo and Pango
// drawing, evdev input, HID through hidraw.
#include "app/list_devices.h"
#include "app/quor_app.h"
#include "platform/linux/evdev_source.h"
#include "platform/linux/hidraw_bus.h"
#include "platform/linux/hidraw_listener.h"
#include "platform/linux/quit_signals.h"
#include "platform/linux/sdl_tone.h"
#include "platform/linux/sdl_window.h"
#include "platform/linux/udev_rule.h"
#include "res/resources.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Prints the identification lines of the attached devices; 1 when no HID device can be read.
int list_hid_devices() {
    platform::hidraw_bus bus;
    const platform::hidraw_bus::listing listed = bus.list();
    const platform::hidraw_bus::access_report reach = bus.check_access();
    // Only an error of the listing as a whole ends here. Problems with single devices are printed
    // below, and the devices that can be read are still listed.
    if (!listed.error.empty()) {
        std::fprintf(stderr, "testap: the HID devices cannot be listed: %s\n",
                     listed.error.c_str());
        return 1;
    }
    for (const std::string& p : listed.problems)
        std::fprintf(stderr, "testap:   %s\n", p.c_str());
    for (const std::string& p : reach.problems)
        std::fprintf(stderr, "testap:   %s\n", p.c_str());
    // Covers both having no nodes at all and having nodes that this user may not open; the count
    // in the message tells the two apart, and the advice names a remedy for each.
    if (reach.readable == 0) {
        std::fprintf(stderr, "testap: no HID device can be read (%d hidraw nodes found).\n",
                     reach.nodes);
        std::fprintf(stderr,
                     "testap: plug a device in, or install the udev rule (%s) to read "
                     "/dev/hidraw*.\n",
                     platform::udev_rule_command().c_str());
        return 1;
    }
    return print_device_lines(bus, listed.interfaces.size());
}

// The Linux side of the program's startup. Its parts are made at different times: the signals and
// the bus in before_threads, the display at the first open_window. The methods that use them do
// not check for them, so those two calls must come first.
class linux_system final : public startup_system {
  public:
    const char* system_note() const override {
        return "The program reads the mice and keyboards under /dev/input. As an ordinary user "
               "it needs its udev rule (the package installs it for mice; testap-udev "
               "--bench-station adds keyboards; from the source, scripts/install-udev-rule.sh) "
               "or membership of the 'input' group.";
    }
    int list_devices() override { return list_hid_devices(); }
    live_node_reader node_reader() const override { return platform::read_input_node; }

    void before_threads() override {
        // The environment is set before anything else here, as changing it while other threads run
        // is not thread-safe.
        platform::prepare_environment_for_sdl();
        // First, so that no thread started after them takes a signal itself.
        signals_.emplace();
        bus_.emplace();
    }
    hid::bus& hid_bus() override { return *bus_; }
    std::vector<std::string> hid_problems() override { return bus_->check_access().problems; }
    std::unique_ptr<platform::input_source> live_input() override {
        return std::make_unique<platform::evdev_source>();
    }

    std::unique_ptr<platform::event_window> open_window(std::string& error) override {
        // The display is opened once and kept, so a later call reuses it. When opening fails, the
        // pointer stays null, the next call tries again, and the reason given is wrapped into a
        // longer message.
        if (!display_ && !(display_ = platform::sdl_display::open(error))) {
            error = "cannot open a display (" + error +
                    ").\ntestap: run it on a graphical desktop, or set DISPLAY, or start it "
                    "with xvfb-run.";
            return nullptr;
        }
        auto window = std::make_unique<platform::sdl_window>(*display_, "Test AP",
                                                             res::find_png(res::app_icon));
        // The window object exists even when its creation failed, so ok() has to be asked.
        // Returning null destroys it, after its reason has been copied into `error`.
        if (!window->ok()) {
            error = "cannot create the window (" + window->error() + ").";
            return nullptr;
        }
        return window;
    }
    // Valid only after open_window has opened the display.
    gfx::rect primary_screen() override { return display_->primary_bounds(); }
    void say(const std::string& text) override { platform::show_message_box("testap", text); }
    std::unique_ptr<platform::tone_output> open_sound(std::string& why) override {
        return platform::sdl_tone::open(why);
    }
    // Vendor reports and arrivals both come from the hidraw nodes.
    std::unique_ptr<platform::hid_listener>
    read_vendor_reports(const platform::input_source::sink& post,
                        std::vector<std::string>&) override {
        // Works on the same bus as hid_bus() and is already started when the caller receives it,
        // so `post` must be ready to take packets before this call.
        auto reader = std::make_unique<platform::hidraw_listener>(*bus_);
        reader->start(post);
        return reader;
    }
    void follow_run(run_control* control) override {
        // The handler keeps the bare pointer, so the run must stay alive until follow_run is
        // called with null, which stops the signals from reaching it.
        if (control)
            signals_->start([control] { control->quit(); });
        else
            signals_->stop();
    }

  private:
    // Optional because they are built in before_threads and not with the object. Members are
    // destroyed in reverse order: the display first, then the bus, and the signals last.
    std::optional<platform::quit_signals> signals_;
    std::optional<platform::hidraw_bus> bus_;
    std::unique_ptr<platform::sdl_display> display_;
};

} // namespace

int main(int argc, char** argv) {
    linux_system system;
    // The application is a temporary and is destroyed at the end of this statement, while
    // `system`, which it was given, still exists.
    return CQuorApp().InitInstance(argc, argv, system);
}
