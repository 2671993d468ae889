// testap.exe: the bench test on Windows. The same window and tests as on Linux, over the
// Windows backend: a Win32 window, GDI+ drawing, Raw Input, HID through SetupAPI. Built twice:
// testap.exe for the desktop, and testap.com (TESTAP_CONSOLE_TWIN) for the command line.
#include "app/list_devices.h"
#include "app/quor_app.h"
#include "platform/windows/hid_arrivals.h"
#include "platform/windows/raw_input_source.h"
#include "platform/windows/utf16.h"
#include "platform/windows/wave_tone.h"
#include "platform/windows/win32_window.h"
#include "platform/windows/win_hid_bus.h"
#include "platform/windows/win_hid_listener.h"
#include "res/resources.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

int list_hid_devices() {
    platform::win_hid_bus bus;
    const hid::enumeration listed = bus.enumerate();
    if (!listed.ok()) {
        std::fprintf(stderr, "testap: %s\n", listed.error.c_str());
        return 1;
    }
    return print_device_lines(bus, listed.interfaces.size());
}

// The vendor reports, and the interfaces plugged in while the window runs from the window's
// device notifications: an arrival may bring an interface that is listened to.
class vendor_reading final : public platform::hid_listener {
  public:
    vendor_reading(platform::win_hid_bus& bus, platform::win32_window& window,
                   const platform::input_source::sink& post)
        : reports_(bus), arrivals_(window, [this, post](std::vector<raw_packet>& packets) {
              post(packets);
              reports_.refresh();
          }) {}
    void start(platform::input_source::sink deliver) override { reports_.start(deliver); }
    void stop() override { reports_.stop(); }
    bool listen(int usage_page, int usage) override { return reports_.listen(usage_page, usage); }
    const std::string& problem() const { return arrivals_.problem(); }

  private:
    platform::win_hid_listener reports_;
    platform::hid_arrivals arrivals_;
};

class windows_system final : public startup_system {
  public:
    const char* system_note() const override {
        return "The mice and keyboards are read through Raw Input, also while another window "
               "has the focus; the maker's devices through the HID class driver. --results "
               "needs libpq.dll.";
    }
    int list_devices() override { return list_hid_devices(); }

    void before_threads() override { bus_.emplace(); }
    hid::bus& hid_bus() override { return *bus_; }
    std::unique_ptr<platform::input_source> live_input() override {
        return std::make_unique<platform::raw_input_source>();
    }

    std::unique_ptr<platform::event_window> open_window(std::string& error) override {
        auto window =
            std::make_unique<platform::win32_window>("Test AP", res::find_png(res::app_icon));
        if (!window->ok()) {
            error = "cannot create the window: " + window->error();
            return nullptr;
        }
        window_ = window.get();
        return window;
    }
    gfx::rect primary_screen() override { return platform::primary_screen(); }
    void say(const std::string& text) override { platform::show_message_box("testap", text); }
    std::unique_ptr<platform::tone_output> open_sound(std::string& why) override {
        return platform::wave_tone::open(why);
    }
    std::unique_ptr<platform::hid_listener>
    read_vendor_reports(const platform::input_source::sink& post,
                        std::vector<std::string>& problems) override {
        auto reader = std::make_unique<vendor_reading>(*bus_, *window_, post);
        reader->start(post);
        if (!reader->problem().empty())
            problems.push_back(reader->problem());
        return reader;
    }
    // The unit in progress is a result too, also when the session ends under the program.
    void follow_run(run_control* control) override {
        if (control)
            window_->on_session_end([control] { control->finish_now(); });
        else
            window_->on_session_end(nullptr);
    }

  private:
    std::optional<platform::win_hid_bus> bus_;
    platform::win32_window* window_ = nullptr; // while the run holds it
};

} // namespace

int main(int, char**) {
#ifdef TESTAP_CONSOLE_TWIN
    platform::use_utf8_console();
#else
    platform::use_parent_console();
#endif
    std::vector<std::string> arguments = platform::utf8_arguments();
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    windows_system system;
    return CQuorApp().InitInstance(static_cast<int>(arguments.size()), argv.data(), system);
}
